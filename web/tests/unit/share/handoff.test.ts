import { afterEach, describe, expect, it, vi } from "vitest";
import { sendHandoffPayload } from "../../../src/main/share/handoff";

afterEach(() => vi.unstubAllGlobals());

function studio(status: number, json: unknown) {
  const posts: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    posts.push({ url, init });
    return new Response(JSON.stringify(json), { status });
  });
  return posts;
}

describe("scene hand-off", () => {
  it("posts the payload and answers the link of a lower-case 64-digit token", async () => {
    const posts = studio(200, { token: "0a".repeat(32) });
    const payload = { version: 1, kind: "scene", scene: { name: "x" } };
    expect(await sendHandoffPayload(payload)).toBe(`velmora://import/${"0a".repeat(32)}`);
    expect(posts[0].url).toBe("/velmora/studio-api/handoff");
    expect(posts[0].init.body).toBe(JSON.stringify(payload));
    expect(posts[0].init.headers).toEqual({ "Content-Type": "application/json" });
  });

  it("refuses other tokens and shows the service's error text", async () => {
    const cases: Array<[number, unknown, string]> = [
      [200, { token: "0A".repeat(32) }, "Invalid transfer link."],
      [200, { token: "0a".repeat(31) }, "Invalid transfer link."],
      [200, [], "Invalid transfer link."],
      [429, { error: "Too many scenes. Try again in a minute." }, "Too many scenes. Try again in a minute."],
      [500, {}, "Could not send this scene."],
    ];
    for (const [status, json, text] of cases) {
      studio(status, json);
      await expect(sendHandoffPayload({ kind: "item" })).rejects.toThrow(text);
    }
  });
});
