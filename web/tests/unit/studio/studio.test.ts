import { describe, expect, it } from "vitest";
import { readStudioPanel } from "../../../src/shared/storageKeys";
import { DEFAULT_ITEM, type CatalogItem } from "../../../src/model/catalog/items";
import { studioItemKind } from "../../../src/model/catalog/itemKind";
import { availableSections, defaultSection, shownSection, startSection, type SectionInput } from "../../../src/main/studio/sections";
import { sourceBadge, type BadgeInput } from "../../../src/main/studio/sourceBadge";
import { chooseView, weaponHiddenInFirstPerson, type HeldWeapon, type ViewChoiceInput } from "../../../src/main/studio/viewChoice";

const rifle: CatalogItem = { id: "skin-r", name: "AK-47", originalName: "AK-47 | X", category: "rifles", defindex: 7, paintindex: 44, minFloat: 0, maxFloat: 1 };
const vanillaKnife: CatalogItem = { id: "skin-k", name: "Karambit", originalName: "★ Karambit", category: "knives", defindex: 507, paintindex: 0 };
const c4: CatalogItem = { id: "agent-equipment-c4", name: "C4", originalName: "C4", category: "other", defindex: 49, paintindex: 0 };
const gloves: CatalogItem = { id: "skin-g", name: "Sport Gloves", originalName: "★ Sport Gloves | X", category: "gloves", defindex: 5030, paintindex: 2 };
const agent: CatalogItem = { id: "agent-5", name: "Agent", originalName: "Agent | Team", category: "agents", localProp: true, defindex: 4619, paintindex: 0 };
const pet: CatalogItem = { id: "pet-3", name: "Ferret", originalName: "Ferret", category: "pets", localProp: true, defindex: 9001, paintindex: 0 };
const sticker: CatalogItem = { id: "sticker-12", name: "Sticker", originalName: "Sticker | X", category: "stickers", localIcon: true };
const slab: CatalogItem = { id: "sticker_slab-1", name: "Slab", originalName: "Slab", category: "stickers", localIcon: true };
const charm: CatalogItem = { id: "keychain-3", name: "Charm", originalName: "Charm", category: "charms", localProp: true };
const demoElsewhere: CatalogItem = { ...DEFAULT_ITEM, id: "skin-other-id" };

describe("item kinds", () => {
  it.each([
    [agent, "agent", false], [pet, "pet", false], [gloves, "glove", false], [rifle, "weapon", false], [vanillaKnife, "weapon", false],
    [DEFAULT_ITEM, "weapon", true], [demoElsewhere, "weapon", true], [sticker, "sticker", false], [slab, "other", false], [charm, "other", false],
  ])("%o is %s (demo %s)", (item, kind, demo) => {
    expect(studioItemKind(item as CatalogItem)).toEqual({ kind, demo });
  });
});

describe("view choice", () => {
  const base = (item: CatalogItem, change: Partial<ViewChoiceInput> = {}): ViewChoiceInput => ({
    item, kind: studioItemKind(item), agentWeapon: null, glove: null, firstPerson: false, inEditor: false, hasAccessories: false,
    placing: false, server: false, hasServerViewmodel: () => false, ...change,
  });
  const knife: HeldWeapon = { defindex: 522, paintindex: 0, glove: false };
  const listedViewmodels = (weapon: HeldWeapon) => weapon.defindex === 7;

  it.each<[string, ViewChoiceInput, HeldWeapon | null, boolean, string]>([
    ["demo item", base(DEFAULT_ITEM), { defindex: 522, paintindex: 417, glove: false }, true, "demo"],
    ["demo item held", base(DEFAULT_ITEM, { firstPerson: true }), { defindex: 522, paintindex: 417, glove: false }, true, "first-person"],
    ["demo item in the weapon editor", base(DEFAULT_ITEM, { inEditor: true }), { defindex: 522, paintindex: 417, glove: false }, true, "studio"],
    ["demo item with accessories", base(DEFAULT_ITEM, { hasAccessories: true }), { defindex: 522, paintindex: 417, glove: false }, true, "studio"],
    ["demo item while placing", base(DEFAULT_ITEM, { placing: true }), { defindex: 522, paintindex: 417, glove: false }, true, "studio"],
    ["placing on a held weapon leaves first person", base(rifle, { firstPerson: true, placing: true }), { defindex: 7, paintindex: 44, glove: false }, true, "studio"],
    ["placing on an agent's gloves enters first person", base(agent, { glove: gloves, placing: true, placingOnGloves: true }), knife, true, "first-person"],
    ["placing on gloves without first person", base(agent, { glove: gloves, placing: true, placingOnGloves: true, server: true }), knife, false, "studio"],
    ["glove item holds the bare demo knife", base(gloves, { firstPerson: true }), knife, true, "first-person"],
    ["agent without weapon or gloves", base(agent, { firstPerson: true }), null, false, "studio"],
    ["agent with gloves only", base(agent, { glove: gloves, firstPerson: true }), knife, true, "first-person"],
    ["agent with the C4", base(agent, { agentWeapon: c4, firstPerson: true }), { defindex: 49, paintindex: 0, glove: false }, false, "studio"],
    ["agent with a rifle", base(agent, { agentWeapon: rifle }), { defindex: 7, paintindex: 44, glove: false }, true, "studio"],
    ["server lists the viewmodel", base(rifle, { server: true, hasServerViewmodel: listedViewmodels, firstPerson: true }), { defindex: 7, paintindex: 44, glove: false }, true, "first-person"],
    ["server lacks the viewmodel", base(vanillaKnife, { server: true, hasServerViewmodel: listedViewmodels, firstPerson: true }), { defindex: 507, paintindex: 0, glove: false }, false, "studio"],
    ["local files need no listing", base(vanillaKnife, { firstPerson: true }), { defindex: 507, paintindex: 0, glove: false }, true, "first-person"],
    ["pet", base(pet, { firstPerson: true }), null, false, "studio"],
    ["native sticker", base(sticker, { firstPerson: true }), null, false, "studio"],
    ["no viewmodel for the held rifle", base(rifle, { firstPerson: true, server: true }), { defindex: 7, paintindex: 44, glove: false }, false, "studio"],
    ["demo item without a first-person view", base(DEFAULT_ITEM, { firstPerson: true, server: true }), { defindex: 522, paintindex: 417, glove: false }, false, "demo"],
  ])("%s", (_name, input, weapon, possible, view) => {
    expect(chooseView(input)).toEqual({ firstPersonWeapon: weapon, firstPersonPossible: possible, view });
  });

  it.each([
    [{ glovesOnly: true, kind: studioItemKind(rifle), accessoryOnGloves: false, agentWeapon: null }, true],
    [{ glovesOnly: false, kind: studioItemKind(gloves), accessoryOnGloves: false, agentWeapon: null }, true],
    [{ glovesOnly: false, kind: studioItemKind(rifle), accessoryOnGloves: true, agentWeapon: null }, true],
    [{ glovesOnly: false, kind: studioItemKind(agent), accessoryOnGloves: false, agentWeapon: null }, true],
    [{ glovesOnly: false, kind: studioItemKind(agent), accessoryOnGloves: false, agentWeapon: rifle }, false],
    [{ glovesOnly: false, kind: studioItemKind(rifle), accessoryOnGloves: false, agentWeapon: null }, false],
  ])("hides the held weapon: %o -> %s", (input, hidden) => {
    expect(weaponHiddenInFirstPerson(input)).toBe(hidden);
  });
});

describe("panel sections", () => {
  const input = (item: CatalogItem, change: Partial<SectionInput> = {}): SectionInput => ({
    kind: studioItemKind(item), firstPerson: false, hasGloves: false, agentWeaponAdjustable: false, surfaceHasRecord: false, ...change,
  });
  it.each<[string, SectionInput, string[], string]>([
    ["rifle", input(rifle), ["finish", "overview", "frost"], "finish"],
    ["rifle in first person", input(rifle, { firstPerson: true }), ["finish", "overview", "gloves", "frost"], "finish"],
    ["rifle with accessories", input(rifle, { surfaceHasRecord: true }), ["finish", "overview", "accessories", "frost"], "finish"],
    ["glove item in first person", input(gloves, { firstPerson: true }), ["finish", "overview", "frost"], "finish"],
    ["agent", input(agent), ["overview", "animations", "loadout", "frost"], "loadout"],
    ["agent with gloves and a painted weapon", input(agent, { hasGloves: true, agentWeaponAdjustable: true }), ["overview", "gloves", "agent-weapon-finish", "animations", "loadout", "frost"], "loadout"],
    ["agent in first person", input(agent, { firstPerson: true }), ["overview", "gloves", "loadout", "frost"], "loadout"],
    ["pet", input(pet), ["overview", "animations", "frost"], "animations"],
    ["native sticker", input(sticker), ["overview", "sticker", "frost"], "sticker"],
    ["charm", input(charm), ["overview", "frost"], "overview"],
  ])("%s", (_name, sections, offered, fallback) => {
    expect(availableSections(sections)).toEqual(offered);
    expect(defaultSection(sections.kind)).toBe(fallback);
  });

  it("shows the stored section when offered, else the item's default, and keeps a closed panel closed", () => {
    const weapon = availableSections(input(rifle));
    const forAgent = availableSections(input(agent));
    expect(shownSection("frost", weapon, "finish")).toBe("frost");
    expect(shownSection("frost", forAgent, "loadout")).toBe("frost");
    expect(shownSection("loadout", weapon, "finish")).toBe("finish");
    expect(shownSection("finish", forAgent, "loadout")).toBe("loadout");
    expect(shownSection(null, weapon, "finish")).toBeNull();
    // A default that the screen cannot show falls back to the overview.
    expect(shownSection("sticker", ["overview", "frost"], "animations")).toBe("overview");
  });

  it("starts the weapon editor on accessories and a playing agent on its animations", () => {
    expect(startSection(null, { inEditor: true, agentPlaying: false })).toBe("accessories");
    expect(startSection("finish", { inEditor: false, agentPlaying: true })).toBe("animations");
    expect(startSection(null, { inEditor: false, agentPlaying: false })).toBeNull();
  });

  it.each([
    [null, "finish"], ['"frost"', "frost"], ['"loadout"', "loadout"], ["null", null], ['"Frost"', "finish"], ['"none"', "finish"],
    ["{", "finish"], ["7", "finish"], ['["frost"]', "finish"], ["", "finish"], ['"__proto__"', "finish"],
  ])("reads the stored section %j as %j", (raw, section) => {
    expect(readStudioPanel(raw)).toBe(section);
  });
});

describe("source badge", () => {
  const badge = (change: Partial<BadgeInput>) => {
    const { state, en, ru } = sourceBadge({ view: "studio", demoSource: null, firstPersonState: null, paintStatus: null, server: false, ...change });
    return `${state} ${en} / ${ru}`;
  };
  it.each<[Partial<BadgeInput>, string]>([
    [{ paintStatus: "painted" }, "ready Local / Локально"],
    [{ paintStatus: "base", server: true }, "ready Server / Сервер"],
    [{ paintStatus: "unavailable", server: true }, "error Asset unavailable / Ресурс недоступен"],
    [{ paintStatus: "loading" }, "loading Loading 3D / Загрузка 3D"],
    [{}, "loading Loading 3D / Загрузка 3D"],
    // The demo knife comes from the program's own files, whatever the model source.
    [{ view: "demo", demoSource: "game", server: true }, "ready Local / Локально"],
    // The stand-in knife shows only when the demo files cannot be read.
    [{ view: "demo", demoSource: "preview" }, "error Asset unavailable / Ресурс недоступен"],
    [{ view: "demo", paintStatus: "unavailable" }, "loading Loading 3D / Загрузка 3D"],
    [{ view: "first-person", firstPersonState: "ready", server: true }, "ready Server / Сервер"],
    [{ view: "first-person", firstPersonState: "error", paintStatus: "painted" }, "error Asset unavailable / Ресурс недоступен"],
    // A rig that shows nothing from its eye was still had from the files.
    [{ view: "first-person", firstPersonState: "unseen" }, "ready Local / Локально"],
  ])("%o shows %s", (change, shown) => {
    expect(badge(change)).toBe(shown);
  });
});
