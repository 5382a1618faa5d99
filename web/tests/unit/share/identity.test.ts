import { afterEach, describe, expect, it, vi } from "vitest";
import {
  cachedProfile,
  connectBrowser,
  connectTokenOf,
  identityRequest,
  PROFILE_KEY,
  refreshProfileSession,
  storeProfile,
} from "../../../src/main/share/identity";
import { installFakes } from "../fakes";

const profile = { profileId: "0f1e2d3c-4b5a-4978-8a9b-0c1d2e3f4a5b", linked: false, browsers: 0, platform: "windows" };

function memoryStorage() {
  const values = new Map<string, string>();
  vi.stubGlobal("localStorage", {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
  });
  return values;
}

afterEach(() => vi.unstubAllGlobals());

describe("profile identity", () => {
  it("stores only answers of the profile shape and keeps the last one otherwise", () => {
    const values = memoryStorage();
    const events: string[] = [];
    vi.stubGlobal("dispatchEvent", (event: Event) => events.push(event.type));
    expect(storeProfile({ ...profile, extra: 1 })).toMatchObject({ extra: 1 });
    expect(events).toEqual(["velmora-profile-changed"]);
    for (const bad of [
      { ...profile, platform: "android" },
      { ...profile, profileId: profile.profileId.toUpperCase() },
      { ...profile, browsers: -1 },
      { ...profile, browsers: 1.5 },
      { ...profile, linked: "yes" },
      [profile],
    ])
      expect(() => storeProfile(bad)).toThrow("Invalid profile response.");
    expect(cachedProfile()).toMatchObject({ ...profile, extra: 1 });
    values.set(PROFILE_KEY, "{broken");
    expect(cachedProfile()).toBeNull();
  });

  it("shares one session request among callers on the desktop and connects the browser with a valid token", async () => {
    memoryStorage();
    let link: unknown = { token: "c".repeat(64) };
    const fake = installFakes({
      desktop: true,
      answers: { profile_request: ({ action }: { action: string }) => (action === "session" ? profile : link), open_profile_browser: null },
    });
    const [a, b] = await Promise.all([refreshProfileSession(), refreshProfileSession()]);
    expect(a).toEqual(profile);
    expect(b).toBe(a);
    expect(fake.calls.filter((call) => call.name === "profile_request")).toHaveLength(1);
    await connectBrowser();
    expect(fake.calls.at(-1)).toMatchObject({ name: "open_profile_browser", args: { token: "c".repeat(64) } });
    link = { token: "C".repeat(64) };
    await expect(connectBrowser()).rejects.toThrow("Invalid connection link.");
    expect(fake.calls.at(-1)?.name).toBe("profile_request");
  });

  it("posts the browser's credential to the studio service and shows its error text", async () => {
    const values = memoryStorage();
    vi.stubGlobal("window", {});
    const posts: { url: string; body: any }[] = [];
    let answer = { status: 200, json: profile as unknown };
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      posts.push({ url, body: JSON.parse(String(init.body)) });
      return new Response(JSON.stringify(answer.json), { status: answer.status });
    });
    await identityRequest("session");
    await identityRequest("connect", "d".repeat(64));
    const credential = values.get("velmora.browser-credential.v1");
    expect(credential).toMatch(/^[0-9a-f]{64}$/);
    expect(posts[0].url).toBe("/velmora/studio-api/identity/session");
    expect(Object.keys(posts[0].body)).toEqual(["credential", "platform", "sessionId", "version"]);
    expect(posts[0].body).toMatchObject({ credential, platform: "browser", version: "0.7.40" });
    expect(posts[1].body).toEqual({ credential, token: "d".repeat(64) });
    answer = { status: 403, json: { error: "This device is not linked." } };
    await expect(identityRequest("preview", "d".repeat(64))).rejects.toThrow("This device is not linked.");
    answer = { status: 500, json: {} };
    await expect(identityRequest("session")).rejects.toThrow("Could not connect this profile. Try again.");
    expect(posts[3].body.sessionId).toBe(posts[0].body.sessionId);
  });

  it("reads a connect token only from an exact fragment", () => {
    expect(connectTokenOf(`#connect=${"e".repeat(64)}`)).toBe("e".repeat(64));
    for (const hash of [`#connect=${"E".repeat(64)}`, `#connect=${"e".repeat(63)}`, `#connect=${"e".repeat(64)}&x`, ""])
      expect(connectTokenOf(hash)).toBeNull();
  });
});

