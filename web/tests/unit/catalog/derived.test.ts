import { describe, expect, it } from "vitest";
import { DEFAULT_ITEM, type CatalogItem } from "../../../src/model/catalog/items";
import { deriveLists, finishFor } from "../../../src/main/root/derived";

const item = (id: string, fields: Partial<CatalogItem>): CatalogItem => ({ id, name: id, originalName: `${id} full`, category: "other", ...fields });

describe("lists the root derives", () => {
  it("sorts items into the workspace's lists", () => {
    const items = [
      item("rifle", { category: "rifles", defindex: 7, paintindex: 1 }),
      item("base", { category: "other", defindex: 7, paintindex: 0, localProp: true }),
      item("gloves", { category: "gloves", defindex: 5030, paintindex: 2 }),
      item("sticker-1", { category: "stickers", localIcon: true }),
      item("sticker-2", { category: "stickers" }),
      item("charm", { category: "charms", localProp: true }),
      item("charm-flat", { category: "charms" }),
      item("pet-1", { category: "pets", localProp: true }),
      item("pet-2", { category: "pets", localProp: true }),
      item("agent", { category: "agents" }),
    ];
    const lists = deriveLists(items);
    const ids = (list: CatalogItem[]) => list.map((entry) => entry.id);
    expect(ids(lists.agentWeapons)).toEqual(["rifle", "base"]);
    expect(ids(lists.gloves)).toEqual(["gloves"]);
    expect(ids(lists.stickers)).toEqual(["sticker-1"]);
    expect(ids(lists.charms)).toEqual(["charm"]);
    expect(ids(lists.pets)).toEqual(["pet-2"]);
    expect(ids(lists.withModel)).toEqual(["rifle", "base", "gloves", "sticker-1", "charm", "pet-1", "pet-2"]);
    expect(lists.accessoryNames.get("agent")).toBe("agent full");
  });

  it("picks a copy's finish, then the stored one, then the untouched one", () => {
    const stored = { [DEFAULT_ITEM.id]: { seed: 4, float: 0.05 } };
    expect(finishFor(DEFAULT_ITEM, stored, { itemId: DEFAULT_ITEM.id, finish: { seed: 9, float: 0.02 } })).toEqual({ seed: 9, float: 0.02 });
    expect(finishFor(DEFAULT_ITEM, stored, { itemId: "other", finish: { seed: 9, float: 0.02 } })).toEqual({ seed: 4, float: 0.05 });
    expect(finishFor(DEFAULT_ITEM, {})).toEqual({ seed: 0, float: 0.01 });
    expect(finishFor(null, stored)).toEqual({ seed: 0, float: 0.01 });
  });
});
