// Lays a glove item's two gloves out side by side (the export stacks them on one spot).
import { Box3, BufferAttribute, BufferGeometry, Group, Mesh as MeshObject, Vector3, type Material, type Mesh, type Object3D } from "three";
import { geometriesUsedOutside } from "./disposeModel";

interface Part {
  name: string;
  geometry: BufferGeometry;
  material: Material | Material[];
}

/** The triangles of `source` (non-indexed) listed in `triangles`, in world space. */
function pickTriangles(source: BufferGeometry, triangles: number[], mesh: Mesh): BufferGeometry {
  const picked = new BufferGeometry();
  for (const [name, attribute] of Object.entries(source.attributes)) {
    const size = attribute.itemSize;
    const values = new Float32Array(triangles.length * 3 * size);
    let at = 0;
    for (const triangle of triangles) {
      for (let corner = 0; corner < 3; corner++) {
        const vertex = triangle * 3 + corner;
        for (let c = 0; c < size; c++) values[at++] = attribute.getComponent(vertex, c);
      }
    }
    picked.setAttribute(name, new BufferAttribute(values, size, attribute.normalized));
  }
  picked.applyMatrix4(mesh.matrixWorld);
  return picked;
}

/** Material index of each triangle of a non-indexed geometry (0 without groups). */
function triangleMaterials(geometry: BufferGeometry, count: number): number[] {
  const indices = new Array<number>(count).fill(0);
  for (const group of geometry.groups) {
    for (let t = Math.floor(group.start / 3); t < Math.min(count, Math.floor((group.start + group.count) / 3)); t++) indices[t] = group.materialIndex ?? 0;
  }
  return indices;
}

function splitMesh(mesh: Mesh, cx: number): [Part | null, Part | null] {
  // A private non-indexed copy: the loaded geometry may be shared with other meshes.
  const flat = mesh.geometry.index ? mesh.geometry.toNonIndexed() : mesh.geometry.clone();
  const position = flat.getAttribute("position");
  const count = Math.floor(position.count / 3);
  const corner = new Vector3();
  const sets: number[][] = [[], []];
  for (let t = 0; t < count; t++) {
    let sum = 0;
    for (let k = 0; k < 3; k++) sum += corner.fromBufferAttribute(position, t * 3 + k).applyMatrix4(mesh.matrixWorld).x;
    sets[sum < 3 * cx ? 0 : 1].push(t);
  }
  const materials = triangleMaterials(flat, count);
  const parts = sets.map((triangles): Part | null => {
    if (triangles.length === 0) return null;
    if (!Array.isArray(mesh.material)) return { name: mesh.name, geometry: pickTriangles(flat, triangles, mesh), material: mesh.material };
    // Keep multi-material meshes drawable: triangles sorted by material, one group per run.
    const sorted = [...triangles].sort((a, b) => materials[a] - materials[b]);
    const geometry = pickTriangles(flat, sorted, mesh);
    let start = 0;
    for (let i = 1; i <= sorted.length; i++) {
      if (i === sorted.length || materials[sorted[i]] !== materials[sorted[start]]) {
        geometry.addGroup(start * 3, (i - start) * 3, materials[sorted[start]]);
        start = i;
      }
    }
    return { name: mesh.name, geometry, material: mesh.material };
  });
  flat.dispose();
  return [parts[0], parts[1]];
}

export function layOutGlovePair(root: Object3D): void {
  const meshes: Mesh[] = [];
  root.traverse((node) => {
    const mesh = node as Mesh;
    if (mesh.isMesh && !(mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh) meshes.push(mesh);
  });
  if (meshes.length === 0) return;
  root.updateMatrixWorld(true);
  const cx = new Box3().setFromObject(root).getCenter(new Vector3()).x;

  const groups: Part[][] = [[], []];
  for (const mesh of meshes) {
    const [first, second] = splitMesh(mesh, cx);
    if (first) groups[0].push(first);
    if (second) groups[1].push(second);
  }
  const releaseNew = () => groups.flat().forEach((part) => part.geometry.dispose());
  const boxes = groups.map((parts) => {
    const box = new Box3();
    for (const part of parts) {
      part.geometry.computeBoundingBox();
      box.union(part.geometry.boundingBox!);
    }
    return box;
  });
  const sizes = boxes.map((box) => box.getSize(new Vector3()));
  const W = Math.max(sizes[0].x, sizes[1].x);
  const H = Math.max(sizes[0].y, sizes[1].y);
  const D = Math.max(sizes[0].z, sizes[1].z);
  const centres = boxes.map((box) => box.getCenter(new Vector3()));
  if (groups[0].length === 0 || groups[1].length === 0 || !(centres[1].x - centres[0].x >= W) || W <= 0 || H <= 0) {
    releaseNew();
    return;
  }

  const replaced = new Set(meshes.map((mesh) => mesh.geometry));
  const sharedElsewhere = geometriesUsedOutside(root);
  root.clear();
  root.position.set(0, 0, 0);
  root.rotation.set(0, 0, 0);
  root.scale.set(1, 1, 1);
  groups.forEach((parts, g) => {
    const s = g === 0 ? -1 : 1;
    const group = new Group();
    group.name = g === 0 ? "Glove 1" : "Glove 2";
    for (const part of parts) {
      part.geometry.translate(-centres[g].x, -centres[g].y, -centres[g].z);
      const mesh = new MeshObject(part.geometry, part.material);
      mesh.name = part.name;
      group.add(mesh);
    }
    group.position.set(s * W * 0.84, -s * H * 0.15, s * D * 0.2);
    group.rotation.set(-0.16, s * 0.24, -0.44 + s * 0.13, "XYZ");
    root.add(group);
  });
  root.updateMatrixWorld(true);
  for (const geometry of replaced) if (!sharedElsewhere.has(geometry)) geometry.dispose();
}
