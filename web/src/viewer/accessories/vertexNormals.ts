// Vertex normals of a surface copy, as three.js's `computeVertexNormals` makes them, in plain
// arithmetic over the arrays: a big weapon has millions of triangles and three.js makes its sums
// through vector objects. Same steps in the same order, so the same single-precision values.
import { BufferAttribute, type BufferGeometry } from "three";

const plainFloats = (attribute: unknown): attribute is BufferAttribute =>
  attribute instanceof BufferAttribute && attribute.array instanceof Float32Array && attribute.itemSize === 3 && !attribute.normalized;

export function computeVertexNormals(geometry: BufferGeometry): void {
  const index = geometry.getIndex();
  const position = geometry.getAttribute("position");
  const existing = geometry.getAttribute("normal");
  if (!index || index.count % 3 !== 0 || !plainFloats(position) || (existing && !plainFloats(existing))) {
    geometry.computeVertexNormals();
    return;
  }
  let normal = existing as BufferAttribute | undefined;
  if (!normal) {
    normal = new BufferAttribute(new Float32Array(position.count * 3), 3);
    geometry.setAttribute("normal", normal);
  } else (normal.array as Float32Array).fill(0, 0, normal.count * 3);
  const p = position.array as Float32Array;
  const n = normal.array as Float32Array;
  const indices = index.array;
  for (let i = 0; i < index.count; i += 3) {
    const a = indices[i] * 3, b = indices[i + 1] * 3, c = indices[i + 2] * 3;
    // (c − b) × (a − b)
    const cbx = p[c] - p[b], cby = p[c + 1] - p[b + 1], cbz = p[c + 2] - p[b + 2];
    const abx = p[a] - p[b], aby = p[a + 1] - p[b + 1], abz = p[a + 2] - p[b + 2];
    const x = cby * abz - cbz * aby;
    const y = cbz * abx - cbx * abz;
    const z = cbx * aby - cby * abx;
    // All three sums are read before any is written, as three.js does for a corner used twice.
    const ax = n[a] + x, ay = n[a + 1] + y, az = n[a + 2] + z;
    const bx = n[b] + x, by = n[b + 1] + y, bz = n[b + 2] + z;
    const cx = n[c] + x, cy = n[c + 1] + y, cz = n[c + 2] + z;
    n[a] = ax, n[a + 1] = ay, n[a + 2] = az;
    n[b] = bx, n[b + 1] = by, n[b + 2] = bz;
    n[c] = cx, n[c + 1] = cy, n[c + 2] = cz;
  }
  for (let at = 0; at < normal.count * 3; at += 3) {
    const x = n[at], y = n[at + 1], z = n[at + 2];
    const scale = 1 / (Math.sqrt(x * x + y * y + z * z) || 1);
    n[at] = x * scale;
    n[at + 1] = y * scale;
    n[at + 2] = z * scale;
  }
  normal.needsUpdate = true;
}
