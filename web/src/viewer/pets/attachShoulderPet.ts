// A pet sitting on an agent's left shoulder: prepared like any prop, coloured, playing its shoulder
// idle, hung under the clavicle and seated on the shoulder every frame.
import { AnimationMixer, Box3, Group, Matrix4, Vector3, type AnimationClip, type Material, type Object3D, type SkinnedMesh } from "three";
import { prepareProp, readModelFile, type ServerContext } from "../../shared/modelCommands";
import { parseModel } from "../inspect/parseModel";
import { disposeModel } from "../models/disposeModel";
import { applyPetColouring } from "./petColouring";
import { addPlumageRoughness } from "./plumage";
import { carriedShoulderClip, findShoulderClip, rebindShoulderClip, SHOULDER_CLIP_MISSING } from "./shoulderClip";
import { shoulderSeat, ShoulderSurface } from "./shoulderSeat";

export const NO_SHOULDER = "This agent has no shoulder attachment.";
export const SHOULDER_PET_NODE = "Shoulder pet";

export interface ShoulderPetResult {
  clip: AnimationClip;
  materials: Set<Material>;
  anchor: Group;
  model: Object3D;
  /** Poses the clip at a time, then seats the pet. */
  sample: (time: number) => void;
  /** Advances the clip, then seats the pet. */
  update: (seconds: number) => void;
  release: () => void;
}

export interface ShoulderPetLoaders {
  loadPet: (source: ServerContext, petId: string) => Promise<{ scene: Object3D; animations: AnimationClip[] }>;
  carriedClip: () => Promise<AnimationClip | null>;
}

async function loadPetModel(source: ServerContext, petId: string) {
  const result = await prepareProp(source, petId);
  const gltf = await parseModel(await readModelFile(result.key, typeof result.model === "string" ? result.model : "model"));
  return { scene: gltf.scene, animations: gltf.animations };
}

const DEFAULT_LOADERS: ShoulderPetLoaders = { loadPet: loadPetModel, carriedClip: () => carriedShoulderClip() };

export async function attachShoulderPet(agent: Object3D, petId: string, source: ServerContext, loaders: ShoulderPetLoaders = DEFAULT_LOADERS): Promise<ShoulderPetResult> {
  const clavicle = agent.getObjectByName("clavicle_L");
  const upperArm = agent.getObjectByName("arm_upper_L");
  const spine = agent.getObjectByName("spine_3");
  if (!clavicle || !upperArm || !spine) throw new Error(NO_SHOULDER);
  const chick = petId === "pet-2";
  const { scene: model, animations } = await loaders.loadPet(source, petId);
  const anchor = new Group();
  anchor.name = SHOULDER_PET_NODE;
  let surface: ShoulderSurface | null = null;
  try {
    anchor.add(model);
    await applyPetColouring(model, petId).catch(() => false);
    const materials = addPlumageRoughness(model);
    const source = findShoulderClip(animations) ?? (await loaders.carriedClip());
    if (!source) throw new Error(SHOULDER_CLIP_MISSING);
    const clip = rebindShoulderClip(source, model);
    const mixer = new AnimationMixer(model);
    const action = mixer.clipAction(clip);
    action.play();
    mixer.setTime(0);
    model.traverse((node) => {
      const skinned = node as SkinnedMesh;
      if (!skinned.isSkinnedMesh) return;
      skinned.frustumCulled = false;
      skinned.computeBoundingBox();
      skinned.computeBoundingSphere();
    });
    // The feet's midpoint becomes the group's origin.
    model.updateMatrixWorld(true);
    const footL = model.getObjectByName("foot_L");
    const footR = model.getObjectByName("foot_R");
    const toGroup = new Matrix4().copy(anchor.matrixWorld).invert();
    const footPoint = (foot: Object3D) => new Vector3().setFromMatrixPosition(foot.matrixWorld).applyMatrix4(toGroup);
    const centre = footL && footR ? footPoint(footL).add(footPoint(footR)).multiplyScalar(0.5) : new Box3().setFromObject(model).getCenter(new Vector3()).applyMatrix4(toGroup);
    centre.y -= chick ? 0.007 : 0.011;
    model.position.sub(centre);
    model.traverse((node) => (node.name = `ShoulderPet_${node.name}`));
    const groupScale = chick ? 0.82 : 0.86;
    anchor.scale.setScalar(groupScale);
    clavicle.add(anchor);
    model.updateMatrixWorld(true);
    const lower = chick ? 0.005 : 0.008;
    const foot = (node: Object3D | undefined, side: number) =>
      (node ? new Vector3().setFromMatrixPosition(node.matrixWorld).applyMatrix4(new Matrix4().copy(anchor.matrixWorld).invert()) : new Vector3(side * 0.03, 0, 0)).sub(new Vector3(0, lower, 0));
    const feet: [Vector3, Vector3] = [foot(footL, 1), foot(footR, -1)];
    surface = new ShoulderSurface(agent, [spine, upperArm]);
    const seatSurface = surface;
    const seat = () => {
      agent.updateMatrixWorld(true);
      const world = shoulderSeat({ surface: seatSurface, agent, clavicle, upperArm, spine, feet, groupScale, forward: chick ? 0.026 : 0.012 });
      const local = new Matrix4().copy(clavicle.matrixWorld).invert().multiply(new Matrix4().compose(world.position, world.rotation, new Vector3().setScalar(world.scale)));
      local.decompose(anchor.position, anchor.quaternion, new Vector3());
      anchor.scale.setScalar(groupScale);
      anchor.updateMatrixWorld(true);
    };
    seat();
    return {
      clip, materials, anchor, model,
      sample: (time) => {
        mixer.setTime(time);
        seat();
      },
      update: (seconds) => {
        mixer.update(seconds);
        seat();
      },
      release: () => {
        mixer.stopAllAction();
        mixer.uncacheRoot(model);
        anchor.removeFromParent();
        disposeModel(anchor);
        seatSurface.dispose();
      },
    };
  } catch (error) {
    anchor.removeFromParent();
    disposeModel(anchor);
    surface?.dispose();
    throw error;
  }
}
