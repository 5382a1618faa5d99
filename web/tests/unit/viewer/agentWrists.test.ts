import { Bone, BufferAttribute, BufferGeometry, Group, MeshStandardMaterial, Skeleton, SkinnedMesh } from "three";
import { describe, expect, it } from "vitest";
import { fitAgentWrists } from "../../../src/viewer/inspect/agentWrists";

// The left forearm runs along +X: the hand bone at the origin, the lower arm 0.25 further on, so
// the hand frame's axis is X, `across` is Y and `up` is Z.
const HAND = 0;
const LOWER_ARM = 1;

function skeleton(): Skeleton {
  const hand = new Bone();
  hand.name = "hand_L";
  const lower = new Bone();
  lower.name = "arm_lower_L";
  lower.position.set(0.25, 0, 0);
  const root = new Group();
  root.add(hand, lower);
  root.updateMatrixWorld(true);
  return new Skeleton([hand, lower]);
}

/** A tube around the X axis: one ring of `segments` vertices per axial stop, bound to one bone. */
function tube(axials: number[], radius: number, bone: number, segments = 12): BufferGeometry {
  const positions: number[] = [];
  const indices: number[] = [];
  axials.forEach((x, ring) => {
    for (let s = 0; s < segments; s++) {
      const angle = (s / segments) * Math.PI * 2;
      positions.push(x, radius * Math.cos(angle), radius * Math.sin(angle));
      if (ring > 0) {
        const a = (ring - 1) * segments + s;
        const b = (ring - 1) * segments + ((s + 1) % segments);
        indices.push(a, b, a + segments, b, b + segments, a + segments);
      }
    }
  });
  const count = positions.length / 3;
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(new Float32Array(positions), 3));
  geometry.setAttribute("skinIndex", new BufferAttribute(new Uint16Array(count * 4).map((_, i) => (i % 4 === 0 ? bone : 0)), 4));
  geometry.setAttribute("skinWeight", new BufferAttribute(new Float32Array(count * 4).map((_, i) => (i % 4 === 0 ? 1 : 0)), 4));
  geometry.setIndex(indices);
  return geometry;
}

function merge(...parts: BufferGeometry[]): BufferGeometry {
  const merged = new BufferGeometry();
  for (const name of ["position", "skinIndex", "skinWeight"]) {
    const arrays = parts.map((part) => part.getAttribute(name).array as Float32Array | Uint16Array);
    const out = new (arrays[0].constructor as Float32ArrayConstructor)(arrays.reduce((sum, array) => sum + array.length, 0));
    let at = 0;
    for (const array of arrays) {
      out.set(array, at);
      at += array.length;
    }
    merged.setAttribute(name, new BufferAttribute(out, parts[0].getAttribute(name).itemSize));
  }
  const indices: number[] = [];
  let offset = 0;
  for (const part of parts) {
    indices.push(...Array.from(part.getIndex()!.array, (i) => i + offset));
    offset += part.getAttribute("position").count;
  }
  merged.setIndex(indices);
  return merged;
}

function agentWithCuff(cuffDepth: number) {
  const bones = skeleton();
  const skinned = (geometry: BufferGeometry) => {
    const mesh = new SkinnedMesh(geometry, new MeshStandardMaterial());
    mesh.bind(bones);
    return mesh;
  };
  const root = new Group();
  const agent = new Group();
  agent.name = "VelmoraAgent";
  const gloves = new Group();
  gloves.name = "VelmoraGloves";
  root.add(agent, gloves);
  // The glove cuff ends `cuffDepth` up the forearm.
  gloves.add(skinned(tube([0.001, cuffDepth], 0.05, HAND)));
  // Wrist band: 36 vertices inside the cuff on the hand. Forearm sleeve: reaches from the cuff up the arm.
  const wrist = tube([0, 0.02, 0.04], 0.04, HAND);
  const sleeve = tube([-0.02, 0, 0.1, 0.2], 0.06, LOWER_ARM);
  const body = skinned(merge(wrist, sleeve));
  agent.add(body);
  root.updateMatrixWorld(true);
  return { root, body };
}

const radialOf = (geometry: BufferGeometry, vertex: number) => {
  const position = geometry.getAttribute("position");
  return Math.hypot(position.getY(vertex), position.getZ(vertex));
};

describe("fitAgentWrists", () => {
  it("leaves the agent unchanged when the gloves have no measurable cuff", () => {
    const { root, body } = agentWithCuff(0.0165);
    const geometry = body.geometry;
    const before = Array.from(geometry.getAttribute("position").array);
    const skin = Array.from(geometry.getAttribute("skinIndex").array);
    fitAgentWrists(root);
    expect(body.geometry).toBe(geometry);
    expect(Array.from(body.geometry.getAttribute("position").array)).toEqual(before);
    expect(Array.from(body.geometry.getAttribute("skinIndex").array)).toEqual(skin);
  });

  it("re-skins the wrist band to the forearm and pulls the sleeve's cuff end towards the axis", () => {
    const { root, body } = agentWithCuff(0.03);
    const old = body.geometry;
    fitAgentWrists(root);
    const fitted = body.geometry;
    expect(fitted).not.toBe(old);
    const skinIndex = fitted.getAttribute("skinIndex");
    const skinWeight = fitted.getAttribute("skinWeight");
    // The first 36 vertices are the wrist band.
    for (let i = 0; i < 36; i++) {
      expect([skinIndex.getX(i), skinWeight.getX(i)]).toEqual([LOWER_ARM, 1]);
      expect(radialOf(fitted, i)).toBeCloseTo(0.04, 6);
    }
    // Sleeve rings: at axial −0.02 the full 34 % pull, at 0 a smoothstepped share, further up none.
    const ring = (n: number) => 36 + n * 12;
    const t = 0.007 / 0.037;
    expect(radialOf(fitted, ring(0))).toBeCloseTo(0.06 * 0.66, 6);
    expect(radialOf(fitted, ring(1))).toBeCloseTo(0.06 * (1 - 0.34 * (1 - t * t * (3 - 2 * t))), 6);
    expect(radialOf(fitted, ring(2))).toBeCloseTo(0.06, 6);
    expect(fitted.boundingBox).not.toBeNull();
  });
});
