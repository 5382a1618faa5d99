import { BoxGeometry, Group, Mesh, MeshStandardMaterial } from "three";
import { describe, expect, it } from "vitest";
import { NO_SURFACE, assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/viewer/accessories/record";
import { defaultPlacement, surfaceSet } from "../../../src/viewer/accessories/surfaceSet";

const close = (values: number[]) => values.map((value) => expect.closeTo(value, 5));

/** A flat bar 2 long (X), 0.4 wide (Z) and 0.1 thick (Y), moved up by 1 inside a weapon node. */
function weapon() {
  const root = new Group();
  const part = new Group();
  part.name = "VelmoraWeapon";
  part.position.set(0, 1, 0);
  const bar = new Mesh(new BoxGeometry(2, 0.1, 0.4), new MeshStandardMaterial({ name: "body" }));
  const gaps = new Mesh(new BoxGeometry(1, 1, 1), new MeshStandardMaterial({ name: "sticker_gaps" }));
  const accessory = new Group();
  accessory.userData.studioAccessory = true;
  accessory.add(new Mesh(new BoxGeometry(5, 5, 5), new MeshStandardMaterial()));
  part.add(bar, gaps);
  root.add(part, accessory);
  return root;
}

describe("surface sets", () => {
  it("copies the posed meshes in the root's frame, leaving out sticker gaps and accessories", () => {
    const set = surfaceSet(weapon(), "weapon");
    expect(set.meshes).toHaveLength(1);
    expect(set.box.min.toArray()).toEqual(close([-1, 0.95, -0.2]));
    expect(set.span).toBeCloseTo(2);
    set.release();
  });

  it("finds the default placement on the top face along the length", () => {
    const set = surfaceSet(weapon(), "weapon");
    const placement = defaultPlacement(set, 0.25);
    expect(placement.point).toEqual(close([-0.5, 1.05, 0]));
    expect(placement.normal).toEqual(close([0, 1, 0]));
    expect(placement.surface?.mesh).toEqual([0, 0]);
    set.release();
  });

  it("fails an assembly on a model without surface", async () => {
    const record = normalizeAccessoryRecord({ charms: [{ id: "keychain-1" }] });
    const root = new Group();
    await expect(assembleAccessories(root, record, { server: null, clientOnly: false }, new Map())).rejects.toThrow(NO_SURFACE);
    expect(root.children).toHaveLength(0);
  });
});
