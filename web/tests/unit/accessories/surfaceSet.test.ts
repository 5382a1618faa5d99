import { BoxGeometry, BufferAttribute, BufferGeometry, DoubleSide, Group, Matrix4, Mesh, MeshStandardMaterial, PlaneGeometry, Raycaster, SphereGeometry, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { NO_SURFACE, assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { castOnSurface } from "../../../src/viewer/accessories/surfaceRays";
import { defaultPlacement, posedGeometry, surfaceSet } from "../../../src/viewer/accessories/surfaceSet";
import { computeVertexNormals } from "../../../src/viewer/accessories/vertexNormals";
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

describe("ray casts on surface copies", () => {
  // A moved and turned ball (indexed), the same ball without its index, and one of two materials
  // (cast on whole); rays through it, grazing it, from inside, short of it and past it.
  const ball = () => new SphereGeometry(1, 24, 16);
  const place = (mesh: Mesh) => {
    mesh.position.set(0.3, -0.2, 0.1);
    mesh.rotation.set(0.4, 0.2, -0.3);
    mesh.scale.set(1.3, 0.8, 1);
    mesh.updateMatrixWorld(true);
    return mesh;
  };
  const material = new MeshStandardMaterial({ side: DoubleSide });
  const twoMaterials = ball();
  twoMaterials.addGroup(0, 600, 0);
  twoMaterials.addGroup(600, Infinity, 1);
  const meshes = [place(new Mesh(ball(), material)), place(new Mesh(ball().toNonIndexed(), material)), place(new Mesh(twoMaterials, [material, material.clone()]))];

  it.each([
    ["through the middle", [3, 0.1, 0.2], [-1, 0, 0], Infinity],
    ["slanted", [2, 2, 2], [-1, -0.9, -1.1], Infinity],
    ["grazing the edge", [1.6, 5, 0.1], [0, -1, 0], Infinity],
    ["from inside", [0.3, -0.2, 0.1], [0.2, 0.3, 1], Infinity],
    ["stopping short", [3, 0.1, 0.2], [-1, 0, 0], 1.2],
    ["beside it", [3, 3, 0], [0, 0, 1], Infinity],
    // Onto the pole vertex, the farthest corner of the triangles around it.
    ["onto a vertex", [0.8, 2.9, 0.5], null, Infinity],
  ])("finds what a full cast finds: %s", (_name, origin, direction, far) => {
    const from = new Vector3(...origin);
    const towards = direction ? new Vector3(...direction) : meshes[0].localToWorld(new Vector3(0, 1, 0)).sub(from);
    const raycaster = new Raycaster(from, towards.normalize(), 0, far);
    const full = raycaster.intersectObjects(meshes, false);
    const short = castOnSurface(raycaster, meshes);
    expect(short.map((hit) => ({ ...hit, object: meshes.indexOf(hit.object as Mesh) }))).toEqual(full.map((hit) => ({ ...hit, object: meshes.indexOf(hit.object as Mesh) })));
  });
});

describe("ray casts on a long strip", () => {
  // Rows of 1024 triangles, in blocks of 64 along X (4 units a block): rays at and beside the blocks' ends.
  const strip = new Mesh(new PlaneGeometry(64, 1, 512, 8).rotateX(-Math.PI / 2), new MeshStandardMaterial({ side: DoubleSide }));
  strip.updateMatrixWorld(true);

  it("finds what a full cast finds at every block's end", () => {
    for (const x of [-32, -28.001, -28, -27.999, -0.0001, 0, 3.99, 4.01, 31.99, 32, 32.01]) {
      for (const direction of [new Vector3(0, -1, 0), new Vector3(0.3, -1, 0.1).normalize()]) {
        const raycaster = new Raycaster(new Vector3(x, 1, 0.49), direction);
        const full = raycaster.intersectObject(strip, false);
        expect(castOnSurface(raycaster, [strip])).toEqual(full);
      }
    }
  });
});

describe("posed surface copies", () => {
  const bumpy = () => {
    const geometry = new SphereGeometry(1, 12, 8);
    const position = geometry.getAttribute("position");
    for (let at = 0; at < position.count; at++) position.setXYZ(at, position.getX(at) * 1.7 + Math.sin(at) * 0.03, position.getY(at) * 0.6, position.getZ(at) + 0.01 * at);
    return geometry;
  };
  const withoutNormals = () => bumpy().deleteAttribute("normal");
  const repeatedCorner = () => {
    const geometry = bumpy();
    const index = Array.from(geometry.getIndex()!.array);
    index.push(3, 3, 20, 5, 40, 5, 7, 7, 7);
    geometry.setIndex(index);
    return geometry;
  };
  it.each([
    ["replacing the mesh's own normals", bumpy],
    ["without normals", withoutNormals],
    ["with corners used twice in a triangle", repeatedCorner],
    ["without an index (three.js's own road)", () => bumpy().toNonIndexed()],
  ])("have three.js's vertex normals, value for value: %s", (_name, make) => {
    const ours = make();
    const theirs = ours.clone();
    computeVertexNormals(ours);
    theirs.computeVertexNormals();
    expect(Array.from(ours.getAttribute("normal").array)).toEqual(Array.from(theirs.getAttribute("normal").array));
  });

  it("posed copies equal a full clone posed the same way, sharing only what posing leaves alone", () => {
    const source = bumpy();
    source.computeTangents();
    source.addGroup(0, 96, 0);
    source.addGroup(96, Infinity, 1);
    const mesh = new Mesh(source);
    mesh.position.set(0.5, -1, 2);
    mesh.rotation.set(0.3, 1.1, -0.4);
    mesh.scale.set(2, 1, 0.5);
    mesh.updateMatrixWorld(true);
    const toRoot = new Matrix4().makeTranslation(0.1, 0.2, 0.3);
    const posed = posedGeometry(mesh, toRoot);
    const full = source.clone().applyMatrix4(new Matrix4().multiplyMatrices(toRoot, mesh.matrixWorld));
    full.computeVertexNormals();
    full.computeBoundingBox();
    full.computeBoundingSphere();
    expect(posed.boundingBox).toEqual(full.boundingBox);
    expect(posed.boundingSphere).toEqual(full.boundingSphere);
    expect(Object.keys(posed.attributes).sort()).toEqual(Object.keys(full.attributes).sort());
    for (const name of Object.keys(full.attributes)) expect(Array.from(posed.getAttribute(name).array)).toEqual(Array.from(full.getAttribute(name).array));
    expect(Array.from(posed.getIndex()!.array)).toEqual(Array.from(full.getIndex()!.array));
    expect(posed.groups).toEqual(full.groups);
    expect(posed.getAttribute("position").array).not.toBe(source.getAttribute("position").array);
    expect(posed.getAttribute("uv")).toBe(source.getAttribute("uv"));
    expect(Array.from(source.getAttribute("position").array)).toEqual(Array.from(bumpy().getAttribute("position").array));
  });
});
