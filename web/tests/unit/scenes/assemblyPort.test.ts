import { AnimationClip, Group, NumberKeyframeTrack, Object3D } from "three";
import { beforeAll, describe, expect, it } from "vitest";
import { loadSceneAssembly, type SceneAssembly } from "../../../src/main/scenes/sceneAssemblyPort";
import { animationKey } from "../../../src/model/scenes/sceneDocument";
import { actor, clip } from "./sceneFixtures";

// A node whose x position runs 0 → 10 over a 1 s source: the pose tells which clip time was played.
function posed(): { root: Group; node: Object3D; ramp: (name: string) => AnimationClip } {
  const root = new Group();
  const node = new Object3D();
  root.add(node);
  const ramp = (name: string) => new AnimationClip(name, 1, [new NumberKeyframeTrack(`${node.uuid}.position[x]`, [0, 1], [0, 10])]);
  return { root, node, ramp };
}

describe("the scene assembly port", () => {
  let assembly: SceneAssembly;
  // The chunk pulls in three.js and the export code: its first load is slow.
  beforeAll(async () => {
    assembly = await loadSceneAssembly();
  }, 60_000);

  it("loads the assembly the editor calls", () => {
    expect([typeof assembly.assembleActor, typeof assembly.applyActorTransform, typeof assembly.createActorSampler]).toEqual(["function", "function", "function"]);
  });

  it("samples the actor's timeline from clips keyed by animation", () => {
    const { createActorSampler } = assembly;
    const { root, node, ramp } = posed();
    const first = clip("a", 0, 2, { loop: false });
    const second = clip("b", 2, 2, { loop: false, trim: 0.5 });
    const timeline = actor([first, second]);
    const clips = new Map([[animationKey(first.animation), ramp("A")], [animationKey(second.animation), ramp("B")]]);
    const sampler = createActorSampler(root, clips, timeline);
    try {
      // Within the first clip, past its 1 s source (held at the end), then the second from its trim.
      for (const [t, x] of [[0.25, 2.5], [1.5, 10], [2.25, 7.5]] as const) {
        sampler.sample(t, timeline);
        expect(node.position.x).toBeCloseTo(x, 5);
      }
    } finally {
      sampler.dispose();
    }
  });

  it("refuses a timeline whose animation was not prepared", () => {
    const { createActorSampler } = assembly;
    const { root, ramp } = posed();
    const timeline = actor([clip("a", 0, 1)]);
    expect(() => createActorSampler(root, new Map([["library:other", ramp("Other")]]), timeline)).toThrow("Animation unavailable: Clip a");
  });

  it("places the root from the actor's degrees and scale", () => {
    const { applyActorTransform } = assembly;
    const root = new Group();
    applyActorTransform(root, { position: [1, 0, -2], rotation: [0, 90, 0], scale: undefined });
    expect([root.position.toArray(), root.rotation.y, root.scale.toArray()]).toEqual([[1, 0, -2], Math.PI / 2, [1, 1, 1]]);
  });
});
