// Node names of a scene export as a user reads them in a 3D tool: each actor's label (its loadout's
// name) and the part, unique within the file. FBX and DAE keep 30 characters of an object's name and
// read "/" and "\" as folders, so a label is cut to 16 characters and holds neither.
import type { Mesh, Object3D } from "three";
import type { SceneActor } from "../../model/scenes/sceneDocument";

const LABEL_LIMIT = 16;
// The rig's part groups and the word a mesh under each is named by.
const PARTS = new Map([
  ["VelmoraAgent", "Body"],
  ["VelmoraGloves", "Gloves"],
  ["VelmoraWeapon", "Weapon"],
  ["Shoulder pet", "Pet"],
]);

/** Hands out each name once, numbering a repeated one " 2", " 3", ... */
export type UniqueNames = (name: string) => string;

export function uniqueNames(): UniqueNames {
  const used = new Set<string>();
  return (name) => {
    let candidate = name;
    for (let number = 2; used.has(candidate); number += 1) candidate = `${name} ${number}`;
    used.add(candidate);
    return candidate;
  };
}

function partOf(node: Object3D): string | undefined {
  for (let at: Object3D | null = node; at; at = at.parent) {
    const part = PARTS.get(at.name);
    if (part) return part;
  }
  return undefined;
}

/** The actors' labels, in order: the loadout's name, or the agent's, shortened and made unique. */
export function actorLabels(actors: readonly SceneActor[], names: UniqueNames): string[] {
  return actors.map((actor) => {
    const full = (actor.loadout.name.trim() || actor.loadout.agentName).replace(/[/\\]/g, "-");
    return names(Array.from(full).slice(0, LABEL_LIMIT).join("").trimEnd());
  });
}

/**
 * Names the actor's root by its label, each mesh by the label and its part ("Night Ops Gloves"),
 * and every other node by the label and its own name ("Night Ops arm_lower_L").
 */
export function nameActorNodes(root: Object3D, label: string, names: UniqueNames): void {
  const meshes: Object3D[] = [];
  const others: Object3D[] = [];
  root.traverse((node) => {
    if (node !== root) ((node as Mesh).isMesh ? meshes : others).push(node);
  });
  // Parts are read before any group loses its name.
  const parts = new Map(meshes.map((mesh) => [mesh, partOf(mesh)]));
  root.name = label;
  for (const mesh of meshes) mesh.name = names(`${label} ${parts.get(mesh) ?? (mesh.name || "Mesh")}`);
  for (const node of others) node.name = names(`${label} ${node.name || "node"}`);
}
