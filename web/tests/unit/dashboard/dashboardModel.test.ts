import { describe, expect, it } from "vitest";
import { lastPage, launchChart, pageOffset } from "../../../src/main/dashboard/dashboardModel";

describe("owner dashboard model", () => {
  it("pages rows fifty at a time", () => {
    const cases: Array<[number, number]> = [[0, 0], [1, 0], [50, 0], [51, 1], [100, 1], [101, 2]];
    for (const [total, last] of cases) expect(lastPage(total), String(total)).toBe(last);
    expect(pageOffset(3)).toBe(150);
  });

  it("draws one bar per day against the peak, a zero day as a one-unit line", () => {
    expect(launchChart([{ date: "2026-12-01", count: 0 }])).toEqual({
      width: 18, height: 115, bars: [{ x: 2, y: 112, width: 14, height: 1, title: "2026-12-01 · 0" }],
    });
    const chart = launchChart([
      { date: "a", count: 200 },
      { date: "b", count: 1 },
      { date: "c", count: 100 },
    ]);
    expect(chart.width).toBe(54);
    expect(chart.bars.map((bar) => [bar.x, bar.height, bar.y])).toEqual([[2, 106, 7], [20, 2, 111], [38, 53, 60]]);
  });
});
