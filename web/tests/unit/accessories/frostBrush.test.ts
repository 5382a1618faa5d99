import { afterEach, describe, expect, it, vi } from "vitest";
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, PerspectiveCamera, Raycaster, Scene, Vector3, type Intersection } from "three";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { brushHit, pixelSize, ringRadius } from "../../../src/viewer/frost/FrostBrush";
import { bindFrostBrush } from "../../../src/viewer/frost/frostBrushBinding";
import { frostSurfaceOptions, studioFrostScope } from "../../../src/main/studio/frostScope";
import type { CatalogItem } from "../../../src/model/catalog/items";

const part = (name: string, z: number, material: Partial<MeshStandardMaterial> = {}) => {
  const mesh = new Mesh(new BoxGeometry(1, 1, 0.1), new MeshStandardMaterial({ name: `${name}_mat`, ...material }));
  mesh.name = name;
  mesh.position.z = z;
  return mesh;
};

/** A ray down −Z through the stacked parts of an agent: what the brush of each target takes. */
function hitsThrough(...meshes: Mesh[]): { root: Group; hits: Intersection[] } {
  const root = new Group();
  root.add(...meshes);
  root.updateMatrixWorld(true);
  const raycaster = new Raycaster(new Vector3(0, 0, 10), new Vector3(0, 0, -1));
  return { root, hits: raycaster.intersectObject(root, true) };
}

describe("frost brush", () => {
  it.each([
    { name: "its own surface", brush: "agent", front: {}, taken: "torso" },
    { name: "blocked by another surface", brush: "gloves", front: {}, taken: null },
    { name: "through another target's glass", brush: "gloves", front: { transparent: true }, taken: "glove_hand" },
    { name: "through a transparent eye, which never frosts", brush: "gloves", front: { transparent: true, name: "eye_l" }, taken: "glove_hand" },
    { name: "a charm slot is not its surface", brush: "agent", front: {}, slot: 1, taken: null },
  ])("takes $name", ({ brush, front, slot, taken }) => {
    const torso = part("torso", 1, front);
    const glove = part("glove_hand", 0);
    const { root, hits } = hitsThrough(torso, glove);
    const found = brushHit(hits, root, { mode: "agent" }, { surface: brush as "agent", slot });
    expect(found?.hit.object.name ?? null).toBe(taken);
  });

  it("sizes the ring from the stamp radius on the surface, within 7 and 70 pixels", () => {
    const brush = { target: { surface: "weapon" as const }, radius: 0.05, erase: false };
    // A triangle of 2 world units² over 0.5 UV units²: one UV unit is two world units across.
    expect(ringRadius(brush, 2, 0.5, 0.01)).toBeCloseTo(0.1);
    expect(ringRadius(brush, 2, 0.5, 0.001)).toBeCloseTo(0.07);
    expect(ringRadius(brush, 2e-6, 0.5, 0.01)).toBeCloseTo(0.07);
    expect(ringRadius(brush, 2e6, 0.5, 0.0001)).toBeCloseTo(0.007);
    expect(ringRadius(brush, 2, 0, 0.01)).toBeCloseTo(0.07);
    expect(ringRadius({ ...brush, pickOrigin: true }, 2, 0.5, 0.01)).toBeCloseTo(0.1);
  });

  it("measures a pixel at the point's depth", () => {
    const camera = new PerspectiveCamera(90, 1, 0.1, 100);
    camera.updateMatrixWorld();
    // At depth 5 a 90° view spans 10 units over 500 pixels.
    expect(pixelSize(camera, new Vector3(0, 0, -5), 500)).toBeCloseTo(0.02);
  });
});

describe("frost brush ring", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** A 100 px canvas looking at an agent's box; frames run only when `frame()` is called. */
  function boundCanvas() {
    const frames = new Map<number, FrameRequestCallback>();
    let next = 0;
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => (frames.set(++next, callback), next));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
    const listeners = new Map<string, (event: object) => void>();
    const element = {
      addEventListener: (type: string, listener: (event: object) => void) => listeners.set(type, listener),
      removeEventListener: (type: string) => listeners.delete(type),
      getBoundingClientRect: () => ({ left: 0, top: 0, width: 100, height: 100 }),
      classList: { add: () => {}, remove: () => {} },
    } as unknown as HTMLElement;
    const camera = new PerspectiveCamera(45, 1, 0.1, 100);
    camera.position.set(0, 0, 5);
    camera.updateMatrixWorld();
    const scene = new Scene();
    const model = part("agent_body", 0);
    scene.add(model);
    scene.updateMatrixWorld(true);
    const brush = { target: { surface: "agent" as const }, radius: 0.05, erase: false };
    bindFrostBrush({ element, camera, scene, model, current: () => ({ brush, onStroke: () => {}, mode: { mode: "agent" } }) });
    const ring = scene.getObjectByName("Frost brush cursor")!;
    const events = {
      move: () => listeners.get("pointermove")!({ clientX: 50, clientY: 50, buttons: 0 }),
      leave: () => listeners.get("pointerleave")!({}),
      frame: () => {
        const due = [...frames.values()];
        frames.clear();
        for (const callback of due) callback(0);
      },
    };
    return { ring, events };
  }

  it.each([
    { name: "shows over the model once a frame runs", steps: ["move", "frame"], shown: true },
    { name: "hides when the pointer leaves", steps: ["move", "frame", "leave", "frame"], shown: false },
    { name: "stays hidden when the pointer leaves before the move's frame", steps: ["move", "leave", "frame"], shown: false },
    { name: "comes back when the pointer returns", steps: ["move", "leave", "move", "frame"], shown: true },
  ] as const)("$name", ({ steps, shown }) => {
    const { ring, events } = boundCanvas();
    for (const step of steps) events[step]();
    expect(ring.visible).toBe(shown);
  });
});

describe("studio frost scope", () => {
  const item = (category: string, id = "x") => ({ id, name: id, category, defindex: category === "rifles" ? 7 : undefined, paintindex: category === "rifles" ? 282 : undefined }) as unknown as CatalogItem;
  const frosted = normalizeAccessoryRecord({ frost: { enabled: true } });
  const weaponRecord = normalizeAccessoryRecord({ frost: { enabled: true, seed: 1 } });

  it("gives an agent every part's record by surface", () => {
    const surfaces = [
      { kind: "weapon" as const, itemId: "ak", name: "AK" },
      { kind: "gloves" as const, itemId: "gl", name: "Gloves" },
      { kind: "agent" as const, itemId: "ag", name: "Agent" },
      { kind: "pet" as const, itemId: "pet-3", name: "Chicken" },
    ];
    const scope = studioFrostScope({ kind: "agent", demo: false }, surfaces, weaponRecord, { gl: frosted, "pet-3": frosted });
    expect(scope.mode).toEqual({ mode: "agent" });
    expect(scope.records.weapon).toBe(weaponRecord);
    expect(scope.records.gloves).toBe(frosted);
    expect(scope.records.pet).toBe(frosted);
    expect(scope.records.agent?.frost).toBeUndefined();
  });

  it.each([
    { kind: "glove", category: "gloves", surface: "gloves" },
    { kind: "pet", category: "pets", surface: "pet" },
    { kind: "other", category: "collectibles", surface: "item" },
  ] as const)("frosts a $category item as its $surface", ({ kind, category, surface }) => {
    const shown = item(category, "it");
    const surfaces = kind === "other" ? [] : [{ kind: surface as "gloves" | "pet", itemId: "it", name: "it" }];
    const options = frostSurfaceOptions(surfaces, shown);
    expect(options.map((option) => option.kind)).toEqual([surface]);
    const scope = studioFrostScope({ kind, demo: false }, options, weaponRecord, { it: frosted });
    expect(scope).toEqual({ mode: { mode: "item", surface }, records: { [surface]: frosted } });
  });

  it("offers a weapon's chosen gloves once, and its third-person view still frosts the weapon only", () => {
    const weapon = item("rifles", "ak");
    const gloves = item("gloves", "gl");
    const held = { kind: "weapon" as const, itemId: "ak", name: "AK" };
    const options = frostSurfaceOptions([held], weapon, gloves);
    expect(options.map((option) => [option.kind, option.itemId])).toEqual([["weapon", "ak"], ["gloves", "gl"]]);
    // A weapon with accessories already lists its gloves.
    expect(frostSurfaceOptions([held, { kind: "gloves", itemId: "gl", name: "gl" }], weapon, gloves)).toHaveLength(2);
    expect(studioFrostScope({ kind: "weapon", demo: false }, options, weaponRecord, { gl: frosted }).records).toEqual({ weapon: weaponRecord });
  });
});
