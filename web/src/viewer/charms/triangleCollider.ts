// Triangles of a surface in one node's frame, in a bounding-volume tree, answering sphere contacts
// (static, and swept from a previous centre).
import { Box3, Matrix4, Triangle, Vector3, type BufferGeometry, type Mesh, type Object3D } from "three";

export interface Contact {
  point: Vector3;
  normal: Vector3;
  depth: number;
  /** 0 … 1 along the sweep; 1 for a static contact. */
  time: number;
}

export interface TriangleCollider {
  space: Object3D;
  triangleCount: number;
  contact: (point: Vector3, radius: number, previous?: Vector3) => Contact | null;
}

interface Node {
  box: Box3;
  triangles?: number[];
  left?: Node;
  right?: Node;
}

const LEAF = 8;

function build(indices: number[], triangles: Triangle[], boxes: Box3[]): Node {
  const box = new Box3();
  for (const index of indices) box.union(boxes[index]);
  if (indices.length <= LEAF) return { box, triangles: indices };
  const size = box.getSize(new Vector3());
  const axis = size.x >= size.y && size.x >= size.z ? "x" : size.y >= size.z ? "y" : "z";
  const centre = (index: number) => (boxes[index].min[axis] + boxes[index].max[axis]) / 2;
  const sorted = [...indices].sort((a, b) => centre(a) - centre(b));
  const middle = sorted.length >> 1;
  return { box, left: build(sorted.slice(0, middle), triangles, boxes), right: build(sorted.slice(middle), triangles, boxes) };
}

function query(node: Node, box: Box3, out: number[]): void {
  if (!node.box.intersectsBox(box)) return;
  if (node.triangles) out.push(...node.triangles);
  else {
    query(node.left!, box, out);
    query(node.right!, box, out);
  }
}

/** Earliest t in [0, 1] with |o + t·d − c|² = r² entering the sphere, or none. */
function sphereTime(origin: Vector3, direction: Vector3, centre: Vector3, radius: number): number | null {
  const m = origin.clone().sub(centre);
  const a = direction.lengthSq();
  const b = m.dot(direction);
  const c = m.lengthSq() - radius * radius;
  if (a < 1e-20) return null;
  const discriminant = b * b - a * c;
  if (discriminant < 0) return null;
  const t = (-b - Math.sqrt(discriminant)) / a;
  return t >= -1e-8 && t <= 1 ? Math.max(0, t) : null;
}

/** Earliest t entering the capsule of segment ab (its side only; the ends are corner tests). */
function edgeTime(origin: Vector3, direction: Vector3, a: Vector3, b: Vector3, radius: number): number | null {
  const edge = b.clone().sub(a);
  const length2 = edge.lengthSq();
  if (length2 < 1e-20) return null;
  const m = origin.clone().sub(a);
  const dd = direction.dot(edge);
  const md = m.dot(edge);
  const qa = direction.lengthSq() - (dd * dd) / length2;
  const qb = m.dot(direction) - (md * dd) / length2;
  const qc = m.lengthSq() - (md * md) / length2 - radius * radius;
  if (qa < 1e-20) return null;
  const discriminant = qb * qb - qa * qc;
  if (discriminant < 0) return null;
  const t = (-qb - Math.sqrt(discriminant)) / qa;
  if (t < -1e-8 || t > 1) return null;
  const along = (md + t * dd) / length2;
  return along >= 0 && along <= 1 ? Math.max(0, t) : null;
}

function sweptContact(triangle: Triangle, normal: Vector3, start: Vector3, end: Vector3, radius: number): Contact | null {
  const direction = end.clone().sub(start);
  const d0 = start.clone().sub(triangle.a).dot(normal);
  const d1 = end.clone().sub(triangle.a).dot(normal);
  const side = d0 >= 0 ? 1 : -1;
  const crossing = (t: number) => {
    const at = start.clone().addScaledVector(direction, t);
    return triangle.containsPoint(at.addScaledVector(normal, -at.clone().sub(triangle.a).dot(normal)));
  };
  const contactAt = (t: number, feature: Vector3 | null): Contact => {
    const centre = start.clone().addScaledVector(direction, t);
    const n = feature ? centre.clone().sub(feature).normalize() : normal.clone().multiplyScalar(side);
    if (n.lengthSq() < 0.5) n.copy(normal).multiplyScalar(side);
    return { point: centre, normal: n, depth: Math.max(0, centre.clone().sub(end).dot(n)), time: t };
  };
  if (Math.abs(d0) < radius) {
    // Starting within reach of the plane: only a path through the face counts, at once.
    if (Math.sign(d1) !== Math.sign(d0) && d0 !== d1) {
      const t = d0 / (d0 - d1);
      if (crossing(t)) return { point: start.clone(), normal: normal.clone().multiplyScalar(side), depth: radius + Math.abs(d1), time: 0 };
    }
    return null;
  }
  let best: Contact | null = null;
  if (Math.abs(d1) < radius || Math.sign(d1) !== Math.sign(d0)) {
    const t = (d0 - side * radius) / (d0 - d1);
    if (t >= -1e-8 && t <= 1 && crossing(Math.max(0, t))) best = contactAt(Math.max(0, t), null);
  }
  const corners = [triangle.a, triangle.b, triangle.c];
  for (let k = 0; k < 3; k += 1) {
    const a = corners[k];
    const b = corners[(k + 1) % 3];
    const te = edgeTime(start, direction, a, b, radius);
    if (te !== null && (!best || te < best.time)) {
      const centre = start.clone().addScaledVector(direction, te);
      const edge = b.clone().sub(a);
      const foot = a.clone().addScaledVector(edge, Math.min(1, Math.max(0, centre.clone().sub(a).dot(edge) / edge.lengthSq())));
      best = contactAt(te, foot);
    }
    const tv = sphereTime(start, direction, a, radius);
    if (tv !== null && (!best || tv < best.time)) best = contactAt(tv, a);
  }
  return best;
}

function collectTriangles(meshes: readonly Mesh[], space: Object3D, inSpace: boolean): Triangle[] {
  space.updateWorldMatrix(true, false);
  const toSpace = new Matrix4().copy(space.matrixWorld).invert();
  const triangles: Triangle[] = [];
  for (const mesh of meshes) {
    mesh.updateWorldMatrix(true, false);
    const matrix = inSpace ? new Matrix4() : new Matrix4().multiplyMatrices(toSpace, mesh.matrixWorld);
    const geometry: BufferGeometry = mesh.geometry;
    const position = geometry.getAttribute("position");
    if (!position) continue;
    const index = geometry.getIndex();
    const count = index ? index.count : position.count;
    const vertex = (k: number) => new Vector3().fromBufferAttribute(position, index ? index.getX(k) : k).applyMatrix4(matrix);
    for (let k = 0; k + 2 < count; k += 3) {
      const triangle = new Triangle(vertex(k), vertex(k + 1), vertex(k + 2));
      const normal = triangle.getNormal(new Vector3());
      if (normal.lengthSq() >= 0.5) triangles.push(triangle);
    }
  }
  return triangles;
}

/** `inSpace`: the meshes' positions are already in the space's frame (posed surface copies). */
export function buildTriangleCollider(meshes: readonly Mesh[], space: Object3D, inSpace = false): TriangleCollider {
  const triangles = collectTriangles(meshes, space, inSpace);
  const normals = triangles.map((triangle) => triangle.getNormal(new Vector3()));
  const boxes = triangles.map((triangle) => new Box3().setFromPoints([triangle.a, triangle.b, triangle.c]));
  const root = triangles.length > 0 ? build(triangles.map((_, index) => index), triangles, boxes) : null;
  const closest = new Vector3();
  return {
    space,
    triangleCount: triangles.length,
    contact(point, radius, previous) {
      if (!root || !(radius > 0) || !Number.isFinite(radius)) return null;
      const reach = new Box3().setFromPoints(previous ? [point, previous] : [point]).expandByScalar(radius + 1e-7);
      const found: number[] = [];
      query(root, reach, found);
      let deepest: Contact | null = null;
      let swept: Contact | null = null;
      for (const index of found) {
        const triangle = triangles[index];
        triangle.closestPointToPoint(point, closest);
        const offset = point.clone().sub(closest);
        const distance = offset.length();
        if (distance < radius) {
          const normal = distance < 1e-8 ? normals[index].clone() : offset.divideScalar(distance);
          if (previous && previous.clone().sub(triangle.a).dot(normals[index]) * point.clone().sub(triangle.a).dot(normals[index]) < 0) normal.negate();
          const depth = radius - point.clone().sub(closest).dot(normal);
          if (!deepest || depth > deepest.depth) deepest = { point: point.clone(), normal, depth, time: 1 };
        }
        if (previous) {
          const hit = sweptContact(triangle, normals[index], previous, point, radius);
          if (hit && (!swept || hit.time < swept.time)) swept = hit;
        }
      }
      return swept ?? deepest;
    },
  };
}
