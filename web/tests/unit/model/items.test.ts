import { describe, expect, it } from "vitest";
import { indexById } from "../../../src/main/catalog/catalogSource";
import { DEFAULT_ITEM, prepareCatalog, type CatalogItem } from "../../../src/model/catalog/items";
import { hasModel } from "../../../src/model/catalog/itemKind";

const record = (id: string, category: string, extra: Partial<CatalogItem> = {}) => ({ id, name: id, originalName: id, category, ...extra });

describe("preparing the catalogue", () => {
  it("merges local prop entries, names agents and turns base weapons into paint items", () => {
    const merged = prepareCatalog(
      [
        record("agent-4613", "other", { name: "The Professionals", originalName: "Bloody Darryl The Strapped | The Professionals", group: "Агенты" }),
        record("base_weapon-weapon_ak47", "other", { group: "Базовые модели" }),
        record("keychain-1", "other", { group: "Брелоки" }),
      ],
      { "agent-4613": { icon: true, model: true }, "base_weapon-weapon_ak47": { model: true, definitionIndex: 7 } },
    );
    const [agent, base, charm] = ["agent-4613", "base_weapon-weapon_ak47", "keychain-1"].map((id) => merged.find((item) => item.id === id)!);
    expect(agent).toMatchObject({ category: "agents", name: "Bloody Darryl The Strapped", subtitle: "The Professionals", localProp: true, localIcon: true });
    expect(base).toMatchObject({ defindex: 7, paintindex: 0 });
    expect(hasModel(base)).toBe(true);
    // A charm without an entry still moves to its own category, and gets no model.
    expect(charm).toMatchObject({ category: "charms" });
    expect(hasModel(charm)).toBe(false);
  });

  it.each([
    ["Doppler", 418, "Doppler · Phase 1"],
    ["Gamma Doppler", 568, "Gamma Doppler · Emerald"],
    ["Doppler", 617, "Doppler · Black Pearl"],
    ["Doppler", 500, "Doppler"],
    ["Doppler Black Pearl", 417, "Doppler Black Pearl"],
    ["Fade", 418, "Fade"],
  ])("subtitle %s with paint %i reads %s", (subtitle, paintindex, expected) => {
    const [, item] = prepareCatalog([record("skin-1", "knives", { subtitle, originalName: `★ Karambit | ${subtitle}`, defindex: 507, paintindex })], {});
    expect(item.subtitle).toBe(expected);
    expect(item.originalName.endsWith(expected)).toBe(true);
  });

  it("drops collections, graffiti and highlights and puts the featured items first", () => {
    const rows = [
      record("collection-x", "collections"),
      record("graffiti-1", "other"),
      record("highlight-1", "other"),
      ...["a", "b", "c", "d"].map((letter) => record(`rifle-${letter}`, "rifles")),
      ...["a", "b", "c", "d"].map((letter) => record(`sticker-${letter}`, "stickers")),
      record("knife-a", "knives"),
      record("skin-own-default", "knives", { defindex: 522, paintindex: 417 }),
    ];
    const ids = prepareCatalog(rows, null).map((item) => item.id);
    expect(ids).toEqual(["skin-own-default", "knife-a", "rifle-a", "rifle-b", "rifle-c", "sticker-a", "sticker-b", "sticker-c", "rifle-d", "sticker-d"]);
  });

  it("stands the built-in default item in when the catalogue has none, and finds the catalogue's own by its indexes", () => {
    expect(prepareCatalog([record("rifle-a", "rifles")], {})[0]).toBe(DEFAULT_ITEM);
    const own = prepareCatalog([record("skin-8882abdbec39", "knives", { defindex: 522, paintindex: 417 })], {});
    expect(indexById(own).get(DEFAULT_ITEM.id)?.id).toBe("skin-8882abdbec39");
  });
});
