import { describe, expect, it } from "vitest";
import { newScene } from "../../../src/model/scenes/sceneDocument";
import { encodeShareCode, readShareCode } from "../../../src/main/share/shareCode";
import { encodeShareCodeText, ShareCodeError } from "../../../src/main/share/shareCodeFormat";

const catalogue = new Map();

describe("share codes of scenes and loadouts", () => {
  it("read back a shared scene as a new scene", async () => {
    const scene = { ...newScene(() => "scene-1"), name: "Night run" };
    const read = await readShareCode(await encodeShareCode({ kind: "scene", scene }), catalogue);
    expect(read.kind).toBe("scene");
    if (read.kind === "scene") expect(read.scene.name).toBe("Night run");
  });

  it("refuse an item payload and a payload that does not decode as invalid", async () => {
    for (const payload of [
      { version: 1, kind: "item", itemId: "x" },
      { version: 1, kind: "scene", scene: { name: 5 } },
      { version: 1, kind: "loadout", loadout: [] },
    ]) {
      const code = await encodeShareCodeText(JSON.stringify(payload));
      await expect(readShareCode(code, catalogue)).rejects.toEqual(new ShareCodeError("invalid"));
    }
  });
});
