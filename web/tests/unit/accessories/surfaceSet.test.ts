import { BoxGeometry, BufferAttribute, BufferGeometry, DoubleSide, Group, Mesh, MeshStandardMaterial, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { NO_SURFACE, assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/viewer/accessories/record";
import { defaultPlacement, surfaceSet } from "../../../src/viewer/accessories/surfaceSet";
import { placeStickerDecal } from "../../../src/viewer/stickers/stickerDecal";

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

describe("sticker decals", () => {
  it.each<[string, 1 | -1]>([["on the front", 1], ["on the back of a face", -1]])("%s face out along the placement's normal", (_name, side) => {
    // One square facing +Y; a sticker on its back carries the flipped normal −Y.
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new BufferAttribute(new Float32Array([-1, 0, 1, 1, 0, 1, 1, 0, -1, -1, 0, -1]), 3));
    geometry.setAttribute("normal", new BufferAttribute(new Float32Array([0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0]), 3));
    geometry.setIndex([0, 1, 2, 0, 2, 3]);
    const root = new Group();
    const plane = new Mesh(geometry, new MeshStandardMaterial({ side: DoubleSide }));
    root.add(plane);
    const set = surfaceSet(root, "item");
    const placement = { point: [0, 0, 0] as [number, number, number], normal: [0, side, 0] as [number, number, number], surface: { mesh: [0], triangle: [0, 1, 2] as [number, number, number], barycentric: [0.5, 0.25, 0.25] as [number, number, number], tangent: [1, 0, 0] as [number, number, number], side } };
    const group = placeStickerDecal(set, { rotation: 0, scale: 1 }, 1, placement, new MeshStandardMaterial());
    expect(group.name).toBe("Sticker 2");
    const decal = group.children[0] as Mesh;
    const position = decal.geometry.getAttribute("position");
    const [a, b, c] = [0, 1, 2].map((index) => new Vector3().fromBufferAttribute(position, index));
    const face = new Vector3().crossVectors(b.clone().sub(a), c.clone().sub(a)).normalize();
    expect(face.y).toBeCloseTo(side);
    expect(decal.geometry.getAttribute("normal").getY(0)).toBeCloseTo(side);
    // Lifted off the surface along the normal by the slot's share of the span.
    expect(a.y).toBeCloseTo(side * 2 * (0.00032 + 0.00009));
    expect(decal.renderOrder).toBe(-9);
    set.release();
  });
});
