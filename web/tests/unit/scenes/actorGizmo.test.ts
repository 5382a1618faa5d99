import { Group, Object3D, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { discRadius } from "../../../src/main/scenes/actorDisc";
import { anchorOffset, followAnchor, footAnchor, gizmoSnaps, rootTransform, syncAnchor } from "../../../src/main/scenes/actorGizmo";

/** An actor root whose model has ankles 0.035 above its origin, `spread` apart around `footX`. */
function actorRoot(position: [number, number, number], scale = 1, footX = 0, withFeet = true): Group {
  const root = new Group();
  const model = new Group();
  root.add(model);
  if (withFeet) {
    for (const [side, dx] of [["L", 0.1], ["R", -0.1]] as const) {
      const ankle = new Object3D();
      ankle.name = `ankle_${side}`;
      ankle.position.set(footX + dx, 0.035, 0);
      model.add(ankle);
    }
  }
  root.position.set(...position);
  root.scale.setScalar(scale);
  root.updateMatrixWorld(true);
  return root;
}

const close = (values: number[], expected: number[]) => values.forEach((value, index) => expect(value).toBeCloseTo(expected[index], 6));

describe("the gizmo anchor", () => {
  it.each([
    { name: "under the feet at sole height", root: actorRoot([1, 0.5, 2], 2, 0.3), expected: [1.6, 0.5, 2] },
    { name: "at the origin without feet", root: actorRoot([1, 0.5, 2], 2, 0, false), expected: [1, 0.5, 2] },
  ])("sits $name", ({ root, expected }) => {
    close(footAnchor(root).toArray(), expected);
  });

  it.each([
    { magnetic: false, y: 0.8 },
    { magnetic: true, y: 0 },
  ])("moves a scaled actor after the anchor (magnetic $magnetic)", ({ magnetic, y }) => {
    const root = actorRoot([0, 0.5, 0], 2, 0.3);
    const anchor = new Object3D();
    syncAnchor(anchor, root);
    const offset = anchorOffset(anchor, root);
    anchor.position.add(new Vector3(1, 0.3, -1));
    followAnchor(anchor, root, offset, magnetic);
    close(root.position.toArray(), [1, y, -1]);
    // With magnetic on the soles end on the floor, and so does the anchor.
    if (magnetic) {
      expect(footAnchor(root).y).toBeCloseTo(0, 6);
      expect(anchor.position.y).toBe(0);
    }
  });

  it("turns the actor about its feet, not its origin", () => {
    const root = actorRoot([0, 0, 0], 1, 0.5);
    const anchor = new Object3D();
    syncAnchor(anchor, root);
    const offset = anchorOffset(anchor, root);
    anchor.rotation.set(0, Math.PI, 0);
    followAnchor(anchor, root, offset, false);
    close(footAnchor(root).toArray(), [0.5, 0, 0]);
    close(root.position.toArray(), [1, 0, 0]);
    close(rootTransform(root).rotation.map((value) => Math.abs(value)), [0, 180, 0]);
  });

  it("keeps scale and position inside the scene limits", () => {
    const root = actorRoot([0, 0, 0], 1, 0, false);
    const anchor = new Object3D();
    syncAnchor(anchor, root);
    const offset = anchorOffset(anchor, root);
    anchor.position.set(150, -300, 5);
    anchor.scale.set(30, 0.001, 1);
    followAnchor(anchor, root, offset, false);
    close(root.position.toArray(), [100, -100, 5]);
    close(root.scale.toArray(), [20, 0.01, 1]);
  });

  it("writes turns back in degrees between −180 and 180", () => {
    const root = actorRoot([0, 0, 0]);
    root.rotation.set(0, (270 * Math.PI) / 180, 0);
    close(rootTransform(root).rotation, [0, -90, 0]);
  });

  it("snaps only the modes whose snapping is on, rotation in radians", () => {
    expect(gizmoSnaps({ translate: 0.23, rotate: 90, scale: 0.05 }, { translate: false, rotate: true, scale: true })).toEqual({
      translate: null, rotate: Math.PI / 2, scale: 0.05,
    });
  });
});

describe("the disc under the feet", () => {
  it.each([
    { scale: [1, 1, 1], radius: 0.75 },
    { scale: [0.1, 5, 0.1], radius: 0.18 },
    { scale: [4, 1, 1], radius: 1.5 },
  ])("has radius $radius at scale $scale", ({ scale, radius }) => {
    expect(discRadius(scale)).toBeCloseTo(radius, 9);
  });
});
