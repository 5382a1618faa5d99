import { describe, expect, it, vi } from "vitest";
import { defaultWorkspace } from "../../../src/shared/workspace";
import { DEFAULT_ITEM } from "../../../src/model/catalog/items";
import { createWorkspaceStore, initialWorkspace } from "../../../src/main/workspace/workspaceStore";

describe("workspace store", () => {
  it("starts from the stored workspace, on the default item when none was kept", () => {
    const stored = { ...defaultWorkspace(), weaponId: "w-1", finishes: { "w-1": { seed: 7, float: 0.2 } }, shoulderPets: { agent: "pet-2" } };
    const state = initialWorkspace(stored, "auto");
    expect(state.studio).toMatchObject({ studioId: DEFAULT_ITEM.id, weaponId: "w-1", copyId: null, shoulderPets: { agent: "pet-2" }, rebuild: 0 });
    expect(state.finishes).toBe(stored.finishes);
    expect(state.welcomeMode).toBe("auto");
    expect([state.sourceDialog, state.importing, state.exportSelection, state.weaponEdit]).toEqual([false, false, null, null]);
  });

  it("updates one field from its current value and tells listeners only of changes", () => {
    const store = createWorkspaceStore(initialWorkspace(defaultWorkspace(), "closed"));
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    const before = store.get();
    store.set("finishes", (current) => ({ ...current, a: { seed: 1, float: 0.5 } }));
    store.set("finishes", (current) => ({ ...current, b: { seed: 2, float: 0.1 } }));
    expect(Object.keys(store.get().finishes)).toEqual(["a", "b"]);
    expect(store.get().crafts).toBe(before.crafts);
    store.set("importing", false);
    store.set("crafts", (current) => current);
    expect(listener).toHaveBeenCalledTimes(2);
    stop();
    store.set("importing", true);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(before.importing).toBe(false);
  });
});
