import { describe, expect, it } from "vitest";
import {
  encodeShareCodeText,
  readShareCodeValue,
  SHARE_CODE_MAX_CHARS,
  SHARE_PAYLOAD_BYTES,
  SHARE_TEXT_MAX_CHARS,
  ShareCodeError,
} from "../../../src/main/share/shareCodeFormat";

async function deflatedCode(bytes: Uint8Array): Promise<string> {
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new CompressionStream("deflate"));
  const deflated = new Uint8Array(await new Response(stream).arrayBuffer());
  return "VM1." + Buffer.from(deflated).toString("base64url");
}

const reasonOf = (text: string) =>
  readShareCodeValue(text).then(
    () => "accepted",
    (error: unknown) => (error instanceof ShareCodeError ? error.reason : `other: ${String(error)}`),
  );

const scene = { version: 1, kind: "scene", scene: { name: "Ночь", actors: [] } };

describe("share code format", () => {
  it("round-trips a payload through zlib and URL-safe Base64 without padding", async () => {
    const code = await encodeShareCodeText(JSON.stringify(scene));
    expect(code).toMatch(/^VM1\.[A-Za-z0-9_-]+$/);
    // The zlib header (RFC 1950) of the deflate format.
    expect(Buffer.from(code.slice(4), "base64url")[0]).toBe(0x78);
    expect(await readShareCodeValue(code)).toEqual(scene);
    const broken = `${code.slice(0, 10)}\n  ${code.slice(10, 20)}\r\n\t${code.slice(20)}`;
    expect(await readShareCodeValue(broken)).toEqual(scene);
  });

  it("carries a 300,000-byte scene and refuses a payload over 2 MiB", async () => {
    const big = { ...scene, scene: { name: "x".repeat(300_000), actors: [] } };
    const code = await encodeShareCodeText(JSON.stringify(big));
    expect(await readShareCodeValue(code)).toEqual(big);
    await expect(encodeShareCodeText("x".repeat(SHARE_PAYLOAD_BYTES + 1))).rejects.toMatchObject({ reason: "size" });
    expect(await encodeShareCodeText(JSON.stringify({ ...scene, pad: "y".repeat(SHARE_PAYLOAD_BYTES - 200) }))).toMatch(/^VM1\./);
  });

  it("gives each malformed code its reason", async () => {
    const text = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
    const cases: Array<[string, string]> = [
      ["VM2." + "anything at all", "version"],
      ["VM10.abc", "version"],
      ["vm1." + (await deflatedCode(text(scene))).slice(4), "invalid"],
      ["VM1.abc+def", "invalid"],
      ["VM1.", "invalid"],
      ["VM1.QUJD", "invalid"], // decodes, does not inflate
      [await deflatedCode(text({ version: 1, kind: "item", itemId: "x" })), "invalid"],
      [await deflatedCode(text([scene])), "invalid"],
      [await deflatedCode(new TextEncoder().encode("{not json")), "invalid"],
      [await deflatedCode(Uint8Array.from([0x22, 0xff, 0x22])), "invalid"],
      [await deflatedCode(text({ ...scene, version: 2 })), "version"],
      [await deflatedCode(text({ version: 1, kind: "loadout", loadout: {} })), "accepted"],
      [await deflatedCode(new TextEncoder().encode(" ".repeat(SHARE_PAYLOAD_BYTES + 1))), "size"],
      ["VM1." + "A".repeat(SHARE_CODE_MAX_CHARS - 3), "size"],
      ["VM1." + "A".repeat(SHARE_CODE_MAX_CHARS - 4), "invalid"],
      ["VM1.AAAA" + " ".repeat(SHARE_TEXT_MAX_CHARS), "size"],
    ];
    for (const [code, reason] of cases) expect(await reasonOf(code), code.slice(0, 40)).toBe(reason);
  });
});
