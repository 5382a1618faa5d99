// Bounding spheres of a geometry's triangles in flat arrays: the quick look before a per-triangle test.
import type { BufferAttribute, BufferGeometry, InterleavedBufferAttribute } from "three";

/**
 * Per triangle its centre and the distance from it to its farthest corner (4 numbers), mesh frame,
 * kept while the geometry's positions and index stay as they were. Shared by the decals and the
 * ray casts on surface copies, so a big weapon's triangles are walked once for both.
 */
const known = new WeakMap<BufferGeometry, { sources: unknown[]; spheres: Float32Array }>();

export function triangleSpheres(geometry: BufferGeometry): Float32Array {
  const position = geometry.getAttribute("position");
  const index = geometry.getIndex();
  const version = (attribute: BufferAttribute | InterleavedBufferAttribute | null) =>
    attribute === null ? -1 : "isInterleavedBufferAttribute" in attribute ? attribute.data.version : attribute.version;
  const sources = [position, version(position), index, version(index)];
  const cached = known.get(geometry);
  if (cached && cached.sources.every((source, at) => source === sources[at])) return cached.spheres;
  const count = index ? index.count : position.count;
  const spheres = new Float32Array(Math.floor(count / 3) * 4);
  const p = position.array;
  const stride = (position as { data?: { stride: number } }).data?.stride ?? 3;
  const offset = (position as { offset?: number }).offset ?? 0;
  const indices = index?.array;
  // Plain arithmetic without objects per triangle: a big weapon has millions of them.
  for (let at = 0, sphere = 0; at + 2 < count; at += 3, sphere += 4) {
    const i = indices ? indices[at] : at;
    const j = indices ? indices[at + 1] : at + 1;
    const k = indices ? indices[at + 2] : at + 2;
    const ai = i * stride + offset, bi = j * stride + offset, ci = k * stride + offset;
    const mx = (p[ai] + p[bi] + p[ci]) / 3, my = (p[ai + 1] + p[bi + 1] + p[ci + 1]) / 3, mz = (p[ai + 2] + p[bi + 2] + p[ci + 2]) / 3;
    spheres[sphere] = mx;
    spheres[sphere + 1] = my;
    spheres[sphere + 2] = mz;
    spheres[sphere + 3] = Math.sqrt(Math.max(
      (p[ai] - mx) ** 2 + (p[ai + 1] - my) ** 2 + (p[ai + 2] - mz) ** 2,
      (p[bi] - mx) ** 2 + (p[bi + 1] - my) ** 2 + (p[bi + 2] - mz) ** 2,
      (p[ci] - mx) ** 2 + (p[ci + 1] - my) ** 2 + (p[ci + 2] - mz) ** 2,
    ));
  }
  known.set(geometry, { sources, spheres });
  return spheres;
}


/** Triangles per block of `sphereBlocks`. */
export const BLOCK = 64;

const knownBlocks = new WeakMap<Float32Array, Float64Array>();

/**
 * Per block of BLOCK consecutive triangles: the box around their bounding spheres (min x, y, z,
 * max x, y, z) and their largest radius, 7 numbers. Neighbouring triangles of a mesh mostly lie
 * together, so a look that misses a block skips its triangles.
 */
export function sphereBlocks(spheres: Float32Array): Float64Array {
  const known = knownBlocks.get(spheres);
  if (known) return known;
  const triangles = spheres.length / 4;
  const blocks = new Float64Array(Math.ceil(triangles / BLOCK) * 7);
  for (let block = 0, at = 0; at < blocks.length; block++, at += 7) {
    let minX = Infinity, minY = Infinity, minZ = Infinity, maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity, radius = 0;
    const end = Math.min(triangles, (block + 1) * BLOCK) * 4;
    for (let sphere = block * BLOCK * 4; sphere < end; sphere += 4) {
      const r = spheres[sphere + 3];
      // NaN corners make NaN spheres: such a block is always looked into.
      if (!(r >= 0) || Number.isNaN(spheres[sphere] + spheres[sphere + 1] + spheres[sphere + 2])) radius = NaN;
      minX = Math.min(minX, spheres[sphere] - r);
      minY = Math.min(minY, spheres[sphere + 1] - r);
      minZ = Math.min(minZ, spheres[sphere + 2] - r);
      maxX = Math.max(maxX, spheres[sphere] + r);
      maxY = Math.max(maxY, spheres[sphere + 1] + r);
      maxZ = Math.max(maxZ, spheres[sphere + 2] + r);
      radius = Math.max(radius, r);
    }
    blocks.set([minX, minY, minZ, maxX, maxY, maxZ, radius], at);
  }
  knownBlocks.set(spheres, blocks);
  return blocks;
}
