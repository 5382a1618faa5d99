// Node names of a scene or loadout export as a user reads them in a 3D tool: each actor's label (its
// loadout's name) and the part, unique within the file. FBX and DAE keep 30 characters of an object's
// name and read "/" and "\" as folders, so a label is cut to 16 characters and no name holds either.
import { PropertyBinding, type KeyframeTrack, type Mesh, type Object3D } from "three";
import type { AgentLoadout } from "../../model/loadouts/loadoutRecord";
import type { SceneActor } from "../../model/scenes/sceneDocument";

const LABEL_LIMIT = 16;
const NAME_LIMIT = 30;
// The rig's part groups and the word a mesh under each is named by.
const PARTS = new Map([
  ["VelmoraAgent", "Body"],
  ["VelmoraGloves", "Gloves"],
  ["VelmoraWeapon", "Weapon"],
  ["Shoulder pet", "Pet"],
  ["StatTrak", "StatTrak"],
  ["Name tag", "Name Tag"],
]);

/** The name without folders ("/" and "\" as "-"), at most `limit` characters. */
function shortName(name: string, limit: number): string {
  return Array.from(name.replace(/[/\\]/g, "-")).slice(0, limit).join("").trimEnd();
}

/** Hands out each name once, without folders and within 30 characters, numbering a repeated one " 2", " 3", ... */
export type UniqueNames = (name: string) => string;

export function uniqueNames(): UniqueNames {
  const used = new Set<string>();
  return (name) => {
    let candidate = shortName(name, NAME_LIMIT);
    for (let number = 2; used.has(candidate); number += 1) candidate = `${shortName(name, NAME_LIMIT - ` ${number}`.length)} ${number}`;
    used.add(candidate);
    return candidate;
  };
}

/** The nearest part group above the node; a sticker or charm is a part of its own. */
function partOf(node: Object3D): string | undefined {
  for (let at: Object3D | null = node; at; at = at.parent) {
    if (at.userData.stickerSlot !== undefined) return "Sticker";
    if (at.userData.charmSlot !== undefined) return "Charm";
    const part = PARTS.get(at.name);
    if (part) return part;
  }
  return undefined;
}

/** A loadout's label: its name, or the agent's when blank. */
export function loadoutLabel(loadout: Pick<AgentLoadout, "name" | "agentName">, names: UniqueNames): string {
  return names(shortName(loadout.name.trim() || loadout.agentName, LABEL_LIMIT));
}

/** The actors' labels, in order: the loadout's name, or the agent's, shortened and made unique. */
export function actorLabels(actors: readonly SceneActor[], names: UniqueNames): string[] {
  return actors.map((actor) => loadoutLabel(actor.loadout, names));
}

/** Names the root by its label and each mesh by the label and its part; answers the other nodes. */
function nameRootAndMeshes(root: Object3D, label: string, names: UniqueNames): Object3D[] {
  const meshes: Object3D[] = [];
  const others: Object3D[] = [];
  root.traverse((node) => {
    if (node !== root) ((node as Mesh).isMesh ? meshes : others).push(node);
  });
  // Parts are read before any group loses its name.
  const parts = new Map(meshes.map((mesh) => [mesh, partOf(mesh)]));
  root.name = label;
  for (const mesh of meshes) mesh.name = names(`${label} ${parts.get(mesh) ?? (mesh.name || "Mesh")}`);
  return others;
}

/**
 * Names the actor's root by its label, each mesh by the label and its part ("Night Ops Gloves"),
 * and every other node by the label and its own name ("Night Ops arm_lower_L").
 */
export function nameActorNodes(root: Object3D, label: string, names: UniqueNames): void {
  for (const node of nameRootAndMeshes(root, label, names)) node.name = names(`${label} ${node.name || "node"}`);
}

/**
 * Names a loadout's root and meshes as an actor's; its bones and groups keep their names, which the
 * new names are kept apart from, and an unnamed group is named by the label ("Night Ops node").
 */
export function nameLoadoutNodes(root: Object3D, loadout: Pick<AgentLoadout, "name" | "agentName">): void {
  const names = uniqueNames();
  root.traverse((node) => {
    if (node !== root && !(node as Mesh).isMesh && node.name) names(node.name);
  });
  const label = loadoutLabel(loadout, names);
  for (const node of nameRootAndMeshes(root, label, names)) if (!node.name) node.name = names(`${label} node`);
}

/** The track bound to its node's UUID, so that renamed or grouped nodes keep their motion; null when no node has its name. */
export function bindToUuid(model: Object3D, track: KeyframeTrack): KeyframeTrack | null {
  const parsed = PropertyBinding.parseTrackName(track.name);
  const node = PropertyBinding.findNode(model, parsed.nodeName) as Object3D | null;
  if (!node) return null;
  const copy = track.clone();
  copy.name = `${node.uuid}.${parsed.propertyName}${parsed.propertyIndex !== undefined ? `[${parsed.propertyIndex}]` : ""}`;
  return copy;
}
