import { describe, expect, it } from "vitest";
import { browserRows, filteredRows, normalizeClipSearch, searchRows, synonymWords, type RowContext } from "../../../src/main/animations/browserRows";
import { animationLabel, clipKind, kindOfName } from "../../../src/main/animations/clipKind";
import { IDLE_CLIPS, KNIFE_INTRO, defaultAnimation } from "../../../src/model/animations/idleClips";
import { clipEquipment, fitsEquipment, pickWeapon, readEquipment, weaponFamily, type LibraryClip } from "../../../src/model/animations/libraryClip";
import { POSE_CLIP_IDS } from "../../../src/main/animations/poseClips";
import { formatClipTime, observable } from "../../../src/main/animations/timeline";

const clip = (fields: Partial<LibraryClip>): LibraryClip => ({ id: "clip-0", path: "animation/anims/x/a.vnmclip_c", label: "a", group: "world", category: "other", ...fields });

function fnv1a64(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new TextEncoder().encode(text)) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return `clip-${hash.toString(16).padStart(16, "0")}`;
}

describe("idle clip ids", () => {
  it("are the library ids of their ui_anims paths", () => {
    const rows = [...IDLE_CLIPS.values(), [KNIFE_INTRO.clip, KNIFE_INTRO.label] as const];
    expect(rows).toHaveLength(37);
    for (const [id, label] of rows) {
      const [team] = label.split(" ");
      const folder = label.includes("buymenu") ? "buy_menu" : label.includes("intro") ? "intro_anims" : "main_menu";
      expect(fnv1a64(`animation/anims/ui_anims/${folder}/${team}/${label.replaceAll(" ", "_")}.vnmclip_c`), label).toBe(id);
    }
  });

  it("take the pose list from the generated one-frame clips, as library ids", () => {
    expect(POSE_CLIP_IDS.size).toBeGreaterThan(0);
    for (const id of POSE_CLIP_IDS) expect(id).toMatch(/^clip-[0-9a-f]{16}$/);
    expect(POSE_CLIP_IDS.has(fnv1a64("animation/anims/ui_anims/mvp/t/t_mvp_finale01.vnmclip_c"))).toBe(true);
  });
});

describe("equipment", () => {
  it.each([
    [{ path: "animation/anims/ui_anims/c4_plant/plant.vnmclip_c" }, { kind: "bomb" }],
    [{ path: "animation/anims/world/c4x/plant.vnmclip_c" }, { kind: "empty" }],
    [{ path: "animation/anims/world/C4/x.vnmclip_c" }, { kind: "bomb" }],
    [{ secondarySkeletons: ["animation/skeletons/weapons/C4.vnmskel"] }, { kind: "bomb" }],
    [{ weaponDefinitionIndexes: [7, 49] }, { kind: "bomb" }],
    [{ weaponDefinitionIndexes: [7, 60] }, { kind: "specific", definitions: [7, 60] }],
    [{ gear: "knife", category: "rifle" }, { kind: "family", family: "knife" }],
    [{ category: "pistol" }, { kind: "family", family: "pistol" }],
    [{ gear: "grenade", category: "rifle" }, { kind: "empty" }],
  ])("%j is %j", (fields, expected) => {
    expect(clipEquipment(clip(fields))).toEqual(expected);
  });

  it("fits [7, 60] to an AK-47 but not to a pistol, and hides it with Match loadout", () => {
    const equipment = clipEquipment(clip({ weaponDefinitionIndexes: [7, 60] }));
    expect(fitsEquipment(equipment, 7, weaponFamily({ defindex: 7, category: "rifles" }))).toBe(true);
    expect(fitsEquipment(equipment, 4, weaponFamily({ defindex: 4, category: "pistols" }))).toBe(false);
    const context: RowContext = { english: true, heldDefinition: 4, heldFamily: "pistol", weaponNames: new Map([[7, "AK-47"], [60, "M4A1-S"]]) };
    const rows = browserRows([], [clip({ id: "clip-1", weaponDefinitionIndexes: [7, 60] })], context);
    expect(rows[0].gear).toBe("AK-47 M4A1-S");
    expect(filteredRows(rows, { kind: "animation", section: "all", category: null, query: "", matchLoadout: true })).toEqual([]);
    expect(filteredRows(rows, { kind: "animation", section: "all", category: null, query: "", matchLoadout: false })).toHaveLength(1);
  });

  it.each([
    [{ kind: "bomb" }, 49, null, true],
    [{ kind: "bomb" }, 7, "rifle", false],
    [{ kind: "family", family: "rifle" }, 7, "rifle", true],
    [{ kind: "empty" }, null, null, true],
    [{ kind: "empty" }, 7, "rifle", false],
  ] as const)("%j with %s fits: %s", (equipment, held, family, fits) => {
    expect(fitsEquipment(equipment, held, family)).toBe(fits);
  });

  it.each([
    [{ kind: "pose" }, undefined],
    [{ kind: "specific", definitions: ["7"] }, undefined],
    [{ kind: "family", family: "axe" }, undefined],
    [null, undefined],
    [{ kind: "family", family: "knife", extra: 1 }, { kind: "family", family: "knife" }],
  ])("stored equipment %j reads as %j", (value, expected) => {
    expect(readEquipment(value)).toEqual(expected);
  });

  it("picks the preferred fitting weapon, else a seeded random one, else empty hands", () => {
    const weapons = [
      { id: "ak", defindex: 7, category: "rifles" },
      { id: "bayonet", defindex: 500, category: "knives" },
      { id: "karambit", defindex: 507, category: "knives" },
    ];
    const knife = { kind: "family", family: "knife" } as const;
    expect(pickWeapon(knife, weapons, ["ak", "karambit"])).toEqual({ kind: "weapon", id: "karambit" });
    expect(pickWeapon(knife, weapons, ["ak"], () => 0)).toEqual({ kind: "weapon", id: "bayonet" });
    expect(pickWeapon(knife, weapons, [], () => 0.99)).toEqual({ kind: "weapon", id: "karambit" });
    expect(pickWeapon({ kind: "family", family: "pistol" }, weapons, [])).toEqual({ kind: "empty" });
    expect(pickWeapon({ kind: "bomb" }, weapons, [])).toEqual({ kind: "c4" });
    expect(pickWeapon({ kind: "empty" }, weapons, ["ak"])).toEqual({ kind: "empty" });
    expect(pickWeapon(undefined, weapons, ["ak"])).toEqual({ kind: "keep" });
  });
});

describe("default animation", () => {
  it.each([
    [null, "clip-1d4b90235f3da3b3", "t intro v2 knife"],
    [{ defindex: 507, category: "knives" }, "clip-1d4b90235f3da3b3", "t intro v2 knife"],
    [{ defindex: 35, category: "mid" }, "clip-474e1e7a05c8d92d", "ct main menu nova idle"],
    [{ defindex: 42, category: "other" }, "idle", "Idle"],
  ])("for %j plays %s", (weapon, id, label) => {
    const choice = defaultAnimation(weapon);
    expect([choice.clip, choice.label, choice.loop]).toEqual([id, label, true]);
  });

  it("names the weapon's own definition as its equipment", () => {
    expect(defaultAnimation({ defindex: 35, category: "mid" }).equipment).toEqual({ kind: "specific", definitions: [35] });
    expect(defaultAnimation({ defindex: 42, category: "other" })).toEqual({ source: "preset", clip: "idle", label: "Idle", loop: true });
  });
});

describe("clip kind and label", () => {
  it.each([
    ["a/idle_to_run.vnmclip_c", "animation"],
    ["a/stand_02.vnmclip_c", "pose"],
    ["a/pose.vnmclip_c", "pose"],
    ["a/idle3.vnmclip_c", "pose"],
    ["a/Stance_Walk.vnmclip_c", "animation"],
    ["a/idlex.vnmclip_c", "animation"],
    ["idle", "pose"],
  ])("%s is a %s", (path, kind) => {
    expect(kindOfName(path)).toBe(kind);
  });

  it("counts a pose-list id, a one-frame clip and the pose categories as poses", () => {
    expect(clipKind(clip({ id: [...POSE_CLIP_IDS][0], path: "a/walk.vnmclip_c" }))).toBe("pose");
    expect(clipKind(clip({ path: "a/walk.vnmclip_c", oneFrame: true }))).toBe("pose");
    expect(clipKind(clip({ path: "a/walk.vnmclip_c", category: "inventory_pose" }))).toBe("pose");
    expect(clipKind(clip({ path: "a/walk.vnmclip_c" }))).toBe("animation");
  });

  it.each([
    ["idle", "Покой", "Idle"],
    ["chick_walk", "Ходьба", "Walk"],
    ["fire", "Выстрел", "Fire"],
    ["fire_2", "fire 2", "fire 2"],
    ["pet_roll", "Трюк", "Trick"],
    ["chick_sleep_loop01", "Сон", "Sleep"],
  ])("%s reads %s / %s", (name, ru, en) => {
    expect([animationLabel(name, false), animationLabel(name, true)]).toEqual([ru, en]);
  });
});

describe("search", () => {
  it("normalises case, ё and separators", () => {
    expect(normalizeClipSearch("Ёлка_Idle/ak.47--x")).toBe("елка idle ak 47 x");
    expect(normalizeClipSearch("ＡＢ")).toBe("ab");
  });

  it("adds Russian words for the file name and matches every term", () => {
    expect(synonymWords("reload_ak.vnmclip_c")).toBe("перезарядка");
    expect(synonymWords("Reload")).toBe("");
    const context: RowContext = { english: false, heldDefinition: null, heldFamily: null, weaponNames: new Map() };
    const rows = browserRows(["idle"], [clip({ id: "clip-r", label: "reload ak", path: "animation/anims/world/rifle/reload_ak.vnmclip_c", category: "rifle" })], context);
    expect(searchRows(rows, null, "перезарядка винтовки").map((row) => row.id)).toEqual(["clip-r"]);
    expect(searchRows(rows, null, "Быстрые покой").map((row) => row.id)).toEqual(["idle"]);
    expect(searchRows(rows, "rifle", "").map((row) => row.id)).toEqual(["clip-r"]);
  });

  it("orders library rows by section and keeps library order inside one", () => {
    const context: RowContext = { english: true, heldDefinition: null, heldFamily: null, weaponNames: new Map() };
    const rows = browserRows(["idle"], [
      clip({ id: "a", group: "mystery" }), clip({ id: "b", group: "ui" }), clip({ id: "c", group: "world" }), clip({ id: "d", group: "ui" }),
    ], context);
    expect(rows.map((row) => row.id)).toEqual(["idle", "c", "b", "d", "a"]);
  });
});

describe("timeline", () => {
  it.each([
    [75.456, false, "1:15,46"],
    [75.456, true, "1:15.46"],
    [59.996, false, "1:00,00"],
    [0, true, "0:00.00"],
  ])("%s s reads %s", (seconds, english, text) => {
    expect(formatClipTime(seconds, english)).toBe(text);
  });

  it("notifies only on a changed value", () => {
    const value = observable({ a: 1 });
    const seen: unknown[] = [];
    value.subscribe((next) => seen.push(next));
    value.publish({ a: 1 });
    value.publish({ a: 2 });
    expect(seen).toEqual([{ a: 2 }]);
    expect(value.read()).toEqual({ a: 2 });
  });
});
