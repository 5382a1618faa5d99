import { describe, expect, it } from "vitest";
import { BoxGeometry, BufferGeometry, Float32BufferAttribute, Group, Mesh, Quaternion, Triangle, Vector3 } from "three";
import { charmShape } from "../../../src/viewer/charms/charmShape";
import { CharmSwing } from "../../../src/viewer/charms/charmSwing";
import { buildTriangleCollider, nearbyTriangles } from "../../../src/viewer/charms/triangleCollider";

/** A swinging node under a mount under a parent, with one sphere below and beside the ring. */
function rig(shape = [{ center: new Vector3(0.01, -0.03, 0), radius: 0.01 }]) {
  const parent = new Group();
  const node = new Group();
  parent.add(node);
  return { parent, node, swing: new CharmSwing(node, { shape, surfaceNormal: new Vector3(0, 0, 1) }) };
}

const worldDown = (node: Group) => {
  node.updateWorldMatrix(true, false);
  return new Vector3(0, -1, 0).applyQuaternion(node.getWorldQuaternion(new Quaternion()));
};

describe("CharmSwing", () => {
  it("hangs straight down with its rest offset away from the surface, and stays there", () => {
    const { parent, node, swing } = rig();
    parent.quaternion.setFromAxisAngle(new Vector3(0, 1, 0), Math.PI / 2);
    swing.update(0);
    expect(worldDown(node).toArray().map((value) => Number(value.toFixed(6)))).toEqual([0, -1, 0]);
    // The surface normal (0, 0, 1) under the parent points along world +X; the offset follows it.
    const offset = new Vector3(1, 0, 0).applyQuaternion(node.getWorldQuaternion(new Quaternion()));
    expect(offset.x).toBeCloseTo(1, 6);
    for (let frame = 0; frame < 30; frame += 1) swing.update(1 / 60);
    expect(worldDown(node).y).toBeCloseTo(-1, 6);
  });

  it.each([
    ["a frame of 1 s restarts", 1, 0, 1],
    ["0.15 s simulates 0.1 s", 0.15, 0, 12],
    ["a pivot jump over half a unit restarts", 1 / 60, 0.6, 1],
    ["a small move swings on", 1 / 60, 0.01, 2],
  ])("%s", (_name, seconds, jump, substeps) => {
    const { parent, swing } = rig();
    swing.update(0);
    swing.update(1 / 60);
    parent.position.x += jump;
    swing.update(seconds);
    expect(swing.diagnostics.substeps).toBe(substeps);
  });

  it("swings when the mount is pulled sideways and settles again", () => {
    const { parent, node, swing } = rig();
    swing.update(0);
    let moved = false;
    for (let frame = 0; frame < 10; frame += 1) {
      parent.position.x += 0.004;
      moved = swing.update(1 / 60) || moved;
    }
    expect(moved).toBe(true);
    expect(worldDown(node).x).toBeLessThan(-0.01);
    for (let frame = 0; frame < 600; frame += 1) swing.update(1 / 60);
    expect(worldDown(node).y).toBeCloseTo(-1, 3);
  });
});

function plane(size = 1) {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute([-size, -size, 0, size, -size, 0, 0, size, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0], 3));
  return new Mesh(geometry);
}

describe("buildTriangleCollider", () => {
  const space = new Group();
  const collider = buildTriangleCollider([plane()], space);

  it("skips degenerate triangles", () => expect(collider.triangleCount).toBe(1));

  it("finds a static overlap with its depth", () => {
    const hit = collider.contact(new Vector3(0, 0, 0.004), 0.01)!;
    expect(hit.normal.toArray()).toEqual([0, 0, 1]);
    expect(hit.depth).toBeCloseTo(0.006, 9);
    expect(hit.time).toBe(1);
  });

  it("catches a sphere that passed through in one step", () => {
    const hit = collider.contact(new Vector3(0, 0, -0.05), 0.01, new Vector3(0, 0, 0.05))!;
    expect(hit.time).toBeCloseTo(0.4, 9);
    expect(hit.point.z).toBeCloseTo(0.01, 9);
    expect(hit.normal.z).toBeCloseTo(1, 9);
    expect(hit.depth).toBeCloseTo(0.06, 9);
  });

  it.each([
    ["beside the triangle", new Vector3(3, 0, 0.004), undefined],
    ["a radius of 0", new Vector3(0, 0, 0.004), undefined, 0],
    ["a sweep that stays above", new Vector3(0, 0, 0.05), new Vector3(0.1, 0, 0.05)],
  ])("has no contact %s", (_name, point, previous, radius = 0.01) => {
    expect(collider.contact(point, radius, previous)).toBeNull();
  });
});

describe("buildTriangleCollider on a surface of many triangles", () => {
  // A unit cube of 4800 triangles: contacts are found through many leaves of the tree.
  const cube = new Mesh(new BoxGeometry(1, 1, 1, 20, 20, 20));
  const collider = buildTriangleCollider([cube], new Group());

  it("keeps every triangle", () => expect(collider.triangleCount).toBe(4800));

  it.each([
    ["top", [0.31, 0.497, -0.22], [0, 1, 0]],
    ["bottom", [-0.44, -0.497, 0.13], [0, -1, 0]],
    ["right", [0.497, 0.05, 0.46], [1, 0, 0]],
    ["left", [-0.497, -0.38, -0.02], [-1, 0, 0]],
    ["front", [0.12, 0.27, 0.497], [0, 0, 1]],
    ["back", [-0.26, 0.41, -0.497], [0, 0, -1]],
  ])("finds the %s face from outside", (_name, at, outward) => {
    const centre = new Vector3(...at).addScaledVector(new Vector3(...outward), 0.01);
    const hit = collider.contact(centre, 0.01)!;
    expect(hit.normal.toArray().map((value) => Math.round(value * 1e6) / 1e6 + 0)).toEqual(outward);
    expect(hit.depth).toBeCloseTo(0.003, 6);
  });

  it("catches a sweep through a face far from the centre", () => {
    const hit = collider.contact(new Vector3(0.43, 0.45, -0.41), 0.01, new Vector3(0.43, 0.55, -0.41))!;
    expect(hit.time).toBeCloseTo(0.4, 6);
    expect(hit.normal.y).toBeCloseTo(1, 6);
  });

  it("has no contact in the open beside the cube", () => expect(collider.contact(new Vector3(0.6, 0, 0), 0.05)).toBeNull());

  it("answers a sphere sliding over an edge the same with the triangles it kept from earlier calls", () => {
    const nearby = nearbyTriangles();
    let previous: Vector3 | undefined;
    let contacts = 0;
    for (let step = 0; step <= 120; step += 1) {
      // Along the top face, over the edge and down the right face, dipping in and out.
      const along = step / 120;
      const centre = along < 0.5 ? new Vector3(-0.2 + along, 0.495 + 0.01 * Math.sin(step), 0.3) : new Vector3(0.495 + 0.01 * Math.sin(step), 0.8 - along, 0.3);
      const radius = step % 40 === 39 ? 0.02 : 0.01;
      const kept = collider.contact(centre, radius, previous, nearby);
      expect(kept).toEqual(collider.contact(centre, radius, previous));
      if (kept) contacts += 1;
      previous = centre;
    }
    expect(contacts).toBeGreaterThan(40);
  });

  it("answers alike from positions already in the space's frame (kept in single precision)", () => {
    const inSpace = buildTriangleCollider([cube], new Group(), true);
    const queries: [Vector3, number, Vector3?][] = [
      [new Vector3(0.31, 0.507, -0.22), 0.01],
      [new Vector3(0.497, 0.497, 0.497), 0.02],
      [new Vector3(0.43, 0.45, -0.41), 0.01, new Vector3(0.43, 0.55, -0.41)],
      [new Vector3(-0.2, 0.1, -0.6), 0.03, new Vector3(-0.2, 0.1, 0.6)],
      [new Vector3(0.6, 0, 0), 0.05],
    ];
    expect(inSpace.triangleCount).toBe(collider.triangleCount);
    for (const [point, radius, previous] of queries) expect(inSpace.contact(point, radius, previous)).toEqual(collider.contact(point, radius, previous));
  });
});

describe("buildTriangleCollider on crowded triangles", () => {
  // Small upright triangles at x = 2^-k: every split at a box's middle leaves nearly all of them on
  // one side, so splits fall back to the median; every contact must still be the deepest one.
  const positions: number[] = [];
  for (let k = 0; k < 600; k++) {
    const x = 2 ** -(k % 40) + k * 1e-4;
    positions.push(x, -0.01, -0.01, x, 0.01, -0.01, x, 0, 0.01);
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute(positions, 3));
  const mesh = new Mesh(geometry);
  const collider = buildTriangleCollider([mesh], new Group(), true);
  const deepest = (point: Vector3, radius: number) => {
    let best = -Infinity;
    for (let t = 0; t < positions.length; t += 9) {
      const triangle = new Triangle(new Vector3().fromArray(positions, t), new Vector3().fromArray(positions, t + 3), new Vector3().fromArray(positions, t + 6));
      const distance = triangle.closestPointToPoint(point, new Vector3()).distanceTo(point);
      if (distance < radius) best = Math.max(best, radius - distance);
    }
    return best === -Infinity ? null : best;
  };

  it.each([
    ["at the far end", 1.0003, 0.004],
    ["in the crowd", 0.0015, 0.0008],
    ["between two", 0.375, 0.003],
    ["beyond all", 1.5, 0.01],
  ])("finds the deepest contact %s", (_name, x, radius) => {
    const point = new Vector3(x, 0.002, 0);
    const expected = deepest(point, radius);
    const hit = collider.contact(point, radius);
    if (expected === null) expect(hit).toBeNull();
    else expect(hit!.depth).toBeCloseTo(expected, 9);
  });
});

describe("charmShape", () => {
  it("is one sphere below the ring without meshes", () => {
    expect(charmShape(new Group())).toEqual([{ center: new Vector3(0, -0.025, 0), radius: 0.012 }]);
  });

  it("covers the body below its top loop with at most 27 spheres", () => {
    const node = new Group();
    const body = new Mesh(new BoxGeometry(0.02, 0.06, 0.01, 6, 12, 3));
    body.position.y = -0.03;
    node.add(body);
    node.scale.setScalar(2);
    node.position.set(1, 2, 3);
    const spheres = charmShape(node);
    expect(spheres.length).toBeGreaterThan(1);
    expect(spheres.length).toBeLessThanOrEqual(27);
    // In the node's frame with its scale: the body spans y −0.12 … 0, the top 16 % is left out.
    const top = Math.max(...spheres.map((sphere) => sphere.center.y));
    expect(top).toBeLessThan(-0.0192 + 1e-9);
    expect(Math.min(...spheres.map((sphere) => sphere.center.y))).toBeGreaterThan(-0.12);
  });
});
