// Triangles of a surface in one node's frame, in a bounding-volume tree, answering sphere contacts
// (static, and swept from a previous centre). A weapon surface holds over a million triangles:
// corners, boxes and the tree live in flat typed arrays, so that building it makes no objects per
// triangle, and the tree is split in place, only where contacts are looked for.
import { Box3, Matrix4, Triangle, Vector3, type BufferGeometry, type Mesh, type Object3D } from "three";

export interface Contact {
  point: Vector3;
  normal: Vector3;
  depth: number;
  /** 0 … 1 along the sweep; 1 for a static contact. */
  time: number;
}

/**
 * The triangles of the tree's leaves around one caller's last query, kept by that caller: a sphere
 * that stays within `box` is answered from `triangles` without walking the tree again.
 */
export interface NearbyTriangles {
  box: Box3;
  triangles: number[];
}

export const nearbyTriangles = (): NearbyTriangles => ({ box: new Box3().makeEmpty(), triangles: [] });

export interface TriangleCollider {
  space: Object3D;
  triangleCount: number;
  contact: (point: Vector3, radius: number, previous?: Vector3, nearby?: NearbyTriangles) => Contact | null;
}

const LEAF = 8;

/** Triangle corners, 9 numbers a triangle. */
type Corners = Float32Array | Float64Array;

/**
 * Flat tree, split where queries reach: node n covers `order[first[n] … first[n] + count[n])`.
 * A node over more than LEAF triangles is split the first time a query enters it (count becomes
 * 0 and left / right name its halves); a charm touches only a few paths, so a surface of a million
 * triangles is never split down in full.
 */
interface Tree {
  boxes: Float64Array;
  first: Int32Array;
  count: Int32Array;
  left: Int32Array;
  right: Int32Array;
  order: Uint32Array;
  corners: Corners;
  nodes: number;
}

/** Twice the centre of triangle t's bounds on the axis (lowest + highest corner): orders centres alike. */
function doubledCentre(corners: Corners, t: number, axis: number): number {
  const at = t * 9 + axis;
  const a = corners[at];
  const b = corners[at + 3];
  const c = corners[at + 6];
  return (a < b ? (a < c ? a : c) : b < c ? b : c) + (a > b ? (a > c ? a : c) : b > c ? b : c);
}

/**
 * Moves the triangles of order[from … to) so that the one whose centre ranks `nth` on the axis
 * sits at nth, smaller centres before it and larger after (quickselect).
 */
function selectNth(order: Uint32Array, corners: Corners, axis: number, from: number, to: number, nth: number): void {
  let lo = from;
  let hi = to - 1;
  while (hi > lo) {
    const pivot = doubledCentre(corners, order[(lo + hi) >> 1], axis);
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (doubledCentre(corners, order[i], axis) < pivot) i++;
      while (doubledCentre(corners, order[j], axis) > pivot) j--;
      if (i <= j) {
        const swap = order[i];
        order[i] = order[j];
        order[j] = swap;
        i++;
        j--;
      }
    }
    if (nth <= j) hi = j;
    else if (nth >= i) lo = i;
    else return;
  }
}

/**
 * Doubles the node arrays. They start small and grow as queries split nodes: a charm reaches a few
 * paths, so arrays sized for a fully split tree of a million triangles would stay almost unused.
 */
function grow(tree: Tree): void {
  const size = tree.first.length * 2;
  const larger = <T extends Float64Array | Int32Array>(array: T, make: new (length: number) => T, width = 1): T => {
    const next = new make(size * width);
    next.set(array);
    return next;
  };
  tree.boxes = larger(tree.boxes, Float64Array, 6);
  tree.first = larger(tree.first, Int32Array);
  tree.count = larger(tree.count, Int32Array);
  tree.left = larger(tree.left, Int32Array);
  tree.right = larger(tree.right, Int32Array);
}

/** A node over order[from … to) with its bounding box. */
function makeNode(tree: Tree, from: number, to: number): number {
  if (tree.nodes === tree.first.length) grow(tree);
  const node = tree.nodes++;
  tree.first[node] = from;
  tree.count[node] = to - from;
  const { boxes, corners, order } = tree;
  const box = node * 6;
  let minX = Infinity, minY = Infinity, minZ = Infinity, maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
  for (let k = from; k < to; k++) {
    const end = order[k] * 9 + 9;
    for (let at = end - 9; at < end; at += 3) {
      const x = corners[at], y = corners[at + 1], z = corners[at + 2];
      if (x < minX) minX = x;
      if (y < minY) minY = y;
      if (z < minZ) minZ = z;
      if (x > maxX) maxX = x;
      if (y > maxY) maxY = y;
      if (z > maxZ) maxZ = z;
    }
  }
  boxes[box] = minX;
  boxes[box + 1] = minY;
  boxes[box + 2] = minZ;
  boxes[box + 3] = maxX;
  boxes[box + 4] = maxY;
  boxes[box + 5] = maxZ;
  return node;
}

/**
 * Moves the triangles of order[from … to) whose doubled centres lie below `doubledMiddle` to the
 * front, in one pass; returns where the rest start.
 */
function partition(order: Uint32Array, corners: Corners, axis: number, from: number, to: number, doubledMiddle: number): number {
  let i = from;
  let j = to - 1;
  while (i <= j) {
    if (doubledCentre(corners, order[i], axis) < doubledMiddle) i++;
    else {
      const swap = order[i];
      order[i] = order[j];
      order[j] = swap;
      j--;
    }
  }
  return i;
}

/**
 * Splits a node along the longest side of its box: at the box's middle in one pass when each half
 * keeps at least half a leaf, else at the median centre. Every node thus holds at least LEAF / 2
 * triangles, which bounds the node count the arrays were made for. Answers do not depend on where
 * a node splits: the triangles found are visited in triangle order.
 */
function splitNode(tree: Tree, node: number): void {
  const from = tree.first[node];
  const to = from + tree.count[node];
  const box = node * 6;
  const sx = tree.boxes[box + 3] - tree.boxes[box];
  const sy = tree.boxes[box + 4] - tree.boxes[box + 1];
  const sz = tree.boxes[box + 5] - tree.boxes[box + 2];
  const axis = sx >= sy && sx >= sz ? 0 : sy >= sz ? 1 : 2;
  let middle = partition(tree.order, tree.corners, axis, from, to, tree.boxes[box + axis] + tree.boxes[box + 3 + axis]);
  if (middle - from < LEAF / 2 || to - middle < LEAF / 2) {
    middle = from + ((to - from) >> 1);
    selectNth(tree.order, tree.corners, axis, from, to, middle);
  }
  // Made before they are stored: making a node may replace the arrays.
  const left = makeNode(tree, from, middle);
  const right = makeNode(tree, middle, to);
  tree.count[node] = 0;
  tree.left[node] = left;
  tree.right[node] = right;
}

/** Whether triangle t's own bounds miss the box [min, max]. */
function missesBox(corners: Corners, t: number, min: Vector3, max: Vector3): boolean {
  for (let axis = 0; axis < 3; axis++) {
    const at = t * 9 + axis;
    const a = corners[at];
    const b = corners[at + 3];
    const c = corners[at + 6];
    const low = a < b ? (a < c ? a : c) : b < c ? b : c;
    const high = a > b ? (a > c ? a : c) : b > c ? b : c;
    if (low > max.getComponent(axis) || high < min.getComponent(axis)) return true;
  }
  return false;
}

/** The tree's root over every triangle; nodes below it are made as queries reach them. */
function buildTree(corners: Corners, triangleCount: number): Tree {
  const capacity = 64;
  const tree: Tree = {
    boxes: new Float64Array(capacity * 6),
    first: new Int32Array(capacity),
    count: new Int32Array(capacity),
    left: new Int32Array(capacity),
    right: new Int32Array(capacity),
    order: new Uint32Array(triangleCount),
    corners,
    nodes: 0,
  };
  for (let index = 0; index < triangleCount; index++) tree.order[index] = index;
  makeNode(tree, 0, triangleCount);
  return tree;
}

/** Triangles of the leaves whose boxes meet the box [min, max], in triangle order, into `found`. */
function query(tree: Tree, min: Vector3, max: Vector3, found: number[], stack: number[]): number[] {
  found.length = 0;
  stack.length = 0;
  stack.push(0);
  while (stack.length > 0) {
    const node = stack.pop() as number;
    const box = node * 6;
    const b = tree.boxes;
    if (max.x < b[box] || min.x > b[box + 3] || max.y < b[box + 1] || min.y > b[box + 4] || max.z < b[box + 2] || min.z > b[box + 5]) continue;
    if (tree.count[node] > LEAF) splitNode(tree, node);
    if (tree.count[node] > 0) {
      for (let k = tree.first[node]; k < tree.first[node] + tree.count[node]; k++) found.push(tree.order[k]);
    } else stack.push(tree.right[node], tree.left[node]);
  }
  // The answer must not depend on how the tree happened to split equal contacts.
  return found.sort((a, b) => a - b);
}

/** (p − a) · n, computed as `p.clone().sub(a).dot(n)` would, without the copy. */
const offsetDot = (p: Vector3, a: Vector3, n: Vector3) => (p.x - a.x) * n.x + (p.y - a.y) * n.y + (p.z - a.z) * n.z;

/** Earliest t in [0, 1] with |o + t·d − c|² = r² entering the sphere, or none. */
function sphereTime(origin: Vector3, direction: Vector3, centre: Vector3, radius: number): number | null {
  const mx = origin.x - centre.x;
  const my = origin.y - centre.y;
  const mz = origin.z - centre.z;
  const a = direction.lengthSq();
  const b = mx * direction.x + my * direction.y + mz * direction.z;
  const c = mx * mx + my * my + mz * mz - radius * radius;
  if (a < 1e-20) return null;
  const discriminant = b * b - a * c;
  if (discriminant < 0) return null;
  const t = (-b - Math.sqrt(discriminant)) / a;
  return t >= -1e-8 && t <= 1 ? Math.max(0, t) : null;
}

/** Earliest t entering the capsule of segment ab (its side only; the ends are corner tests). */
function edgeTime(origin: Vector3, direction: Vector3, a: Vector3, b: Vector3, radius: number): number | null {
  const ex = b.x - a.x;
  const ey = b.y - a.y;
  const ez = b.z - a.z;
  const length2 = ex * ex + ey * ey + ez * ez;
  if (length2 < 1e-20) return null;
  const mx = origin.x - a.x;
  const my = origin.y - a.y;
  const mz = origin.z - a.z;
  const dd = direction.x * ex + direction.y * ey + direction.z * ez;
  const md = mx * ex + my * ey + mz * ez;
  const qa = direction.lengthSq() - (dd * dd) / length2;
  const qb = mx * direction.x + my * direction.y + mz * direction.z - (md * dd) / length2;
  const qc = mx * mx + my * my + mz * mz - (md * md) / length2 - radius * radius;
  if (qa < 1e-20) return null;
  const discriminant = qb * qb - qa * qc;
  if (discriminant < 0) return null;
  const t = (-qb - Math.sqrt(discriminant)) / qa;
  if (t < -1e-8 || t > 1) return null;
  const along = (md + t * dd) / length2;
  return along >= 0 && along <= 1 ? Math.max(0, t) : null;
}

// Scratch vectors of the sweep test; a contact that is kept gets vectors of its own.
const sweepDirection = new Vector3();
const sweepAt = new Vector3();

/** Whether the sweep's centre at t, dropped onto the triangle's plane, lies in the triangle. */
function crossesAt(triangle: Triangle, normal: Vector3, start: Vector3, t: number): boolean {
  sweepAt.copy(start).addScaledVector(sweepDirection, t);
  return triangle.containsPoint(sweepAt.addScaledVector(normal, -offsetDot(sweepAt, triangle.a, normal)));
}

function contactAt(start: Vector3, end: Vector3, t: number, feature: Vector3 | null, normal: Vector3, side: number): Contact {
  const centre = start.clone().addScaledVector(sweepDirection, t);
  const n = feature ? centre.clone().sub(feature).normalize() : normal.clone().multiplyScalar(side);
  if (n.lengthSq() < 0.5) n.copy(normal).multiplyScalar(side);
  return { point: centre, normal: n, depth: Math.max(0, offsetDot(centre, end, n)), time: t };
}

function sweptContact(triangle: Triangle, normal: Vector3, start: Vector3, end: Vector3, radius: number): Contact | null {
  sweepDirection.subVectors(end, start);
  const d0 = offsetDot(start, triangle.a, normal);
  const d1 = offsetDot(end, triangle.a, normal);
  const side = d0 >= 0 ? 1 : -1;
  if (Math.abs(d0) < radius) {
    // Starting within reach of the plane: only a path through the face counts, at once.
    if (Math.sign(d1) !== Math.sign(d0) && d0 !== d1) {
      const t = d0 / (d0 - d1);
      if (crossesAt(triangle, normal, start, t)) return { point: start.clone(), normal: normal.clone().multiplyScalar(side), depth: radius + Math.abs(d1), time: 0 };
    }
    return null;
  }
  let best: Contact | null = null;
  if (Math.abs(d1) < radius || Math.sign(d1) !== Math.sign(d0)) {
    const t = (d0 - side * radius) / (d0 - d1);
    if (t >= -1e-8 && t <= 1 && crossesAt(triangle, normal, start, Math.max(0, t))) best = contactAt(start, end, Math.max(0, t), null, normal, side);
  }
  for (let k = 0; k < 3; k += 1) {
    const a = k === 0 ? triangle.a : k === 1 ? triangle.b : triangle.c;
    const b = k === 0 ? triangle.b : k === 1 ? triangle.c : triangle.a;
    const te = edgeTime(start, sweepDirection, a, b, radius);
    if (te !== null && (!best || te < best.time)) {
      const centre = start.clone().addScaledVector(sweepDirection, te);
      const edge = b.clone().sub(a);
      const foot = a.clone().addScaledVector(edge, Math.min(1, Math.max(0, centre.clone().sub(a).dot(edge) / edge.lengthSq())));
      best = contactAt(start, end, te, foot, normal, side);
    }
    const tv = sphereTime(start, sweepDirection, a, radius);
    if (tv !== null && (!best || tv < best.time)) best = contactAt(start, end, tv, a, normal, side);
  }
  return best;
}

/**
 * Corners (9 numbers a triangle) of every triangle that has a face normal, in the space's frame.
 * Single-precision positions already in that frame are kept in single precision: the same values
 * in half the memory (a big weapon has millions of corners).
 */
function collectTriangles(meshes: readonly Mesh[], space: Object3D, inSpace: boolean): Corners {
  space.updateWorldMatrix(true, false);
  const toSpace = new Matrix4().copy(space.matrixWorld).invert();
  let total = 0;
  for (const mesh of meshes) {
    const geometry: BufferGeometry = mesh.geometry;
    const position = geometry.getAttribute("position");
    if (position) total += Math.floor((geometry.getIndex()?.count ?? position.count) / 3);
  }
  const single = inSpace && meshes.every((mesh) => {
    const position = mesh.geometry.getAttribute("position");
    return !position || (position.array instanceof Float32Array && !(position as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute);
  });
  const corners = single ? new Float32Array(total * 9) : new Float64Array(total * 9);
  const vertex = new Vector3();
  let kept = 0;
  for (const mesh of meshes) {
    mesh.updateWorldMatrix(true, false);
    const matrix = inSpace ? null : new Matrix4().multiplyMatrices(toSpace, mesh.matrixWorld);
    const geometry: BufferGeometry = mesh.geometry;
    const position = geometry.getAttribute("position");
    if (!position) continue;
    const index = geometry.getIndex();
    const count = index ? index.count : position.count;
    // Plain arrays are read directly; other layouts through the attribute.
    const plain = !(position as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute && !position.normalized;
    const values = position.array;
    const size = position.itemSize;
    const indices = index?.array;
    for (let k = 0; k + 2 < count; k += 3) {
      const at = kept * 9;
      for (let corner = 0; corner < 3; corner++) {
        const which = indices ? indices[k + corner] : k + corner;
        if (plain && !matrix) {
          corners[at + corner * 3] = values[which * size];
          corners[at + corner * 3 + 1] = values[which * size + 1];
          corners[at + corner * 3 + 2] = values[which * size + 2];
          continue;
        }
        if (plain) vertex.set(values[which * size], values[which * size + 1], values[which * size + 2]);
        else vertex.fromBufferAttribute(position, which);
        if (matrix) vertex.applyMatrix4(matrix);
        corners[at + corner * 3] = vertex.x;
        corners[at + corner * 3 + 1] = vertex.y;
        corners[at + corner * 3 + 2] = vertex.z;
      }
      // The face normal as Triangle.getNormal makes it, (c − b) × (a − b) normalised; a triangle
      // without one is left out (the slot is written over by the next one).
      const ax = corners[at] - corners[at + 3], ay = corners[at + 1] - corners[at + 4], az = corners[at + 2] - corners[at + 5];
      const cx = corners[at + 6] - corners[at + 3], cy = corners[at + 7] - corners[at + 4], cz = corners[at + 8] - corners[at + 5];
      let nx = cy * az - cz * ay, ny = cz * ax - cx * az, nz = cx * ay - cy * ax;
      const lengthSq = nx * nx + ny * ny + nz * nz;
      if (!(lengthSq > 0)) continue;
      const scale = 1 / Math.sqrt(lengthSq);
      nx *= scale;
      ny *= scale;
      nz *= scale;
      if (nx * nx + ny * ny + nz * nz >= 0.5) kept += 1;
    }
  }
  return corners.subarray(0, kept * 9);
}

/** `inSpace`: the meshes' positions are already in the space's frame (posed surface copies). */
export function buildTriangleCollider(meshes: readonly Mesh[], space: Object3D, inSpace = false): TriangleCollider {
  const corners = collectTriangles(meshes, space, inSpace);
  const triangleCount = corners.length / 9;
  const tree = triangleCount > 0 ? buildTree(corners, triangleCount) : null;
  const closest = new Vector3();
  const triangle = new Triangle();
  const normal = new Vector3();
  const offset = new Vector3();
  const reach = new Box3();
  const found: number[] = [];
  const stack: number[] = [];
  return {
    space,
    triangleCount,
    contact(point, radius, previous, nearby) {
      if (!tree || !(radius > 0) || !Number.isFinite(radius)) return null;
      reach.makeEmpty().expandByPoint(point);
      if (previous) reach.expandByPoint(previous);
      reach.expandByScalar(radius + 1e-7);
      const { min, max } = reach;
      let deepest: Contact | null = null;
      let swept: Contact | null = null;
      let candidates: number[];
      if (!nearby) candidates = query(tree, min, max, found, stack);
      else {
        // A wider query than needed serves the next calls while the sphere stays around here; the
        // box test below keeps exactly the triangles that the narrow query would have given.
        if (!nearby.box.containsBox(reach)) {
          nearby.box.copy(reach).expandByScalar(radius);
          query(tree, nearby.box.min, nearby.box.max, nearby.triangles, stack);
        }
        candidates = nearby.triangles;
      }
      for (const index of candidates) {
        // A triangle whose own box misses the reach is out of touch of both the sphere and its
        // sweep: every contact below lies within the radius of the swept segment.
        if (missesBox(corners, index, min, max)) continue;
        triangle.a.fromArray(corners, index * 9);
        triangle.b.fromArray(corners, index * 9 + 3);
        triangle.c.fromArray(corners, index * 9 + 6);
        triangle.getNormal(normal);
        triangle.closestPointToPoint(point, closest);
        const distance = offset.subVectors(point, closest).length();
        if (distance < radius) {
          const along = distance < 1e-8 ? normal.clone() : offset.clone().divideScalar(distance);
          if (previous && offsetDot(previous, triangle.a, normal) * offsetDot(point, triangle.a, normal) < 0) along.negate();
          const depth = radius - offsetDot(point, closest, along);
          if (!deepest || depth > deepest.depth) deepest = { point: point.clone(), normal: along, depth, time: 1 };
        }
        if (previous) {
          const hit = sweptContact(triangle, normal, previous, point, radius);
          if (hit && (!swept || hit.time < swept.time)) swept = hit;
        }
      }
      return swept ?? deepest;
    },
  };
}
