import { describe, expect, it } from "vitest";
import { byteListJson } from "../../src/shared/byteListJson";

describe("byteListJson", () => {
  const every = Uint8Array.from({ length: 256 }, (_, index) => index);
  it.each([
    ["no bytes", new Uint8Array(0), "shot.png", true],
    ["every byte value", every, "Velmora-skin-1-7.png", false],
    ["a view into a larger buffer", new Uint8Array(every.buffer, 95, 20), 'a "quoted" \\ name ★ снимок.png', true],
  ])("writes %s as JSON.stringify does", (_name, bytes, suggestedName, english) => {
    const written = byteListJson('{"png":', bytes, `,"suggestedName":${JSON.stringify(suggestedName)},"english":${english}}`);
    expect(new TextDecoder().decode(written)).toBe(JSON.stringify({ png: Array.from(bytes), suggestedName, english }));
  });
});
