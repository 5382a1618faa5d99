import { BufferAttribute, BufferGeometry, Group, Mesh, MeshBasicMaterial, Raycaster, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { placementFromHit, reanchor, tangentFor } from "../../../src/viewer/accessories/anchoring";
import { meshKey } from "../../../src/viewer/accessories/meshKey";
import type { Placement } from "../../../src/model/accessories/placementRecord";

/** A unit square in the XZ plane facing up, two triangles. */
function square(uv = true): Mesh {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(new Float32Array([0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1]), 3));
  if (uv) geometry.setAttribute("uv", new BufferAttribute(new Float32Array([0, 0, 1, 0, 1, 1, 0, 1]), 2));
  geometry.setIndex([0, 1, 2, 0, 2, 3]);
  return new Mesh(geometry, new MeshBasicMaterial());
}

function scene() {
  const root = new Group();
  const holder = new Group();
  const mesh = square();
  holder.add(mesh);
  root.add(new Group(), holder);
  root.updateMatrixWorld(true);
  return { root, holder, mesh };
}

function pick(root: Group, mesh: Mesh, from: Vector3, direction: Vector3): Placement {
  const hits = new Raycaster(from, direction).intersectObject(mesh);
  return placementFromHit(root, hits[0], direction)!;
}

const close = (values: number[]) => values.map((value) => expect.closeTo(value, 5));

describe("anchored placements", () => {
  it("keys a mesh by its counts and UV samples, and by its counts alone without UVs", () => {
    expect(meshKey(square().geometry)).toBe("4:6:0.00000:0.00000:0.00000:0.00000:1.00000:0.00000:1.00000:1.00000:0.00000:1.00000");
    expect(meshKey(square(false).geometry)).toBe("4:6");
  });

  it("picks a point with its anchor and follows the mesh when it moves", () => {
    const { root, holder, mesh } = scene();
    const placement = pick(root, mesh, new Vector3(0.7, 1, -0.2), new Vector3(0, -1, 0));
    expect(placement.point).toEqual(close([0.7, 0, -0.2]));
    expect(placement.normal).toEqual(close([0, 1, 0]));
    expect(placement.surface?.mesh).toEqual([1, 0]);
    expect(placement.surface?.side).toBe(1);
    expect(reanchor(root, placement)?.point).toEqual(close([0.7, 0, -0.2]));

    holder.position.set(0, 2, 0);
    holder.rotation.set(0, 0, Math.PI / 2);
    root.updateMatrixWorld(true);
    const moved = reanchor(root, placement)!;
    expect(moved.point).toEqual(close([0, 2.7, -0.2]));
    expect(moved.normal).toEqual(close([-1, 0, 0]));
  });

  it("flips the normal of a face hit from behind", () => {
    const { root, mesh } = scene();
    (mesh.material as MeshBasicMaterial).side = 2;
    const placement = pick(root, mesh, new Vector3(0.5, -1, -0.5), new Vector3(0, 1, 0));
    expect(placement.normal).toEqual(close([0, -1, 0]));
    expect(placement.surface?.side).toBe(-1);
  });

  it.each<[string, (placement: Placement) => Placement]>([
    ["an index past the vertex count", (placement) => ({ ...placement, surface: { ...placement.surface!, triangle: [0, 1, 4] } })],
    ["a degenerate triangle", (placement) => ({ ...placement, surface: { ...placement.surface!, triangle: [0, 0, 1] } })],
    ["a missing mesh of another key", (placement) => ({ ...placement, surface: { ...placement.surface!, mesh: [5], meshKey: "9:9" } })],
  ])("%s is not found, so the stored point stays in use", (_name, spoil) => {
    const { root, mesh } = scene();
    expect(reanchor(root, spoil(pick(root, mesh, new Vector3(0.7, 1, -0.2), new Vector3(0, -1, 0))))).toBeNull();
  });

  it("re-finds a moved mesh by its key", () => {
    const { root, holder, mesh } = scene();
    const placement = pick(root, mesh, new Vector3(0.3, 1, -0.6), new Vector3(0, -1, 0));
    root.remove(holder);
    const elsewhere = new Group();
    elsewhere.position.set(5, 0, 0);
    elsewhere.add(mesh);
    root.add(elsewhere);
    root.updateMatrixWorld(true);
    expect(reanchor(root, placement)?.point).toEqual(close([5.3, 0, -0.6]));
  });

  it("lines the tangent up with Y, or with X on a face looking up", () => {
    expect(tangentFor(new Vector3(0, 1, 0)).toArray()).toEqual(close([0, 0, 1]));
    expect(tangentFor(new Vector3(1, 0, 0)).toArray()).toEqual(close([0, 0, -1]));
  });
});
