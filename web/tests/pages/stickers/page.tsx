// Test page for stickers: the item view's sheet, the reduced-detail images and their wear, the
// transfer and ghost materials, and the native bake in the worker against the bake on the page.
// Built only by the page tests, never part of dist/.
import { BoxGeometry, CanvasTexture, Group, Mesh, MeshStandardMaterial, PerspectiveCamera, Scene, Vector3, WebGLRenderer, type DataTexture } from "three";
import { RoundedBoxGeometry } from "three/examples/jsm/geometries/RoundedBoxGeometry.js";
import { assembleAccessories } from "../../../src/viewer/accessories/assembly";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import type { ServerContext } from "../../../src/shared/modelCommands";
import { buildNativeStickerMaterial } from "../../../src/viewer/stickers/nativeSticker";
import { forgetNativeStickers } from "../../../src/viewer/stickers/nativeStickerRequest";
import { buildStickerItemModel } from "../../../src/viewer/stickers/stickerItem";
import { playStickerTransfer, stickerGhostMaterial } from "../../../src/viewer/stickers/stickerTransfer";

type Answer = { ok?: unknown; error?: string; raw?: ArrayBuffer | Uint8Array } | ((args: any) => Promise<unknown> | unknown);
const answers = (window as unknown as { __velmoraAnswers: Record<string, Answer> }).__velmoraAnswers;
const LOCAL: ServerContext = { server: null, clientOnly: false };

const canvas = document.createElement("canvas");
canvas.width = 480;
canvas.height = 360;
document.getElementById("scene")?.append(canvas);
const renderer = new WebGLRenderer({ canvas, antialias: false });
const shaderErrors: string[] = [];
renderer.debug.checkShaderErrors = true;
renderer.debug.onShaderError = (gl, program, vertex, fragment) => {
  shaderErrors.push(`${gl.getProgramInfoLog(program) ?? ""} ${gl.getShaderInfoLog(vertex) ?? ""} ${gl.getShaderInfoLog(fragment) ?? ""}`.trim());
};
const camera = new PerspectiveCamera(40, 480 / 360, 0.01, 10);
camera.position.set(0, 0, 1.2);
camera.lookAt(new Vector3());

interface StickerAnswer {
  params: Record<string, string>;
  images: Record<string, string>;
}

/** Answers the sticker commands: per id its material answer (others fail), images by asset name. */
function serveStickers(stickers: Record<string, StickerAnswer>, files: Record<string, number[]>) {
  forgetNativeStickers();
  answers.prepare_local_sticker = (args: { stickerId: string }) => {
    const answer = stickers[args.stickerId];
    return answer ? { ok: { key: "ab".repeat(32), model: "material", ...answer } } : { error: "Native CS2 sticker material is unavailable" };
  };
  answers.read_local_sticker = (args: { asset: string }) => (files[args.asset] ? { raw: Uint8Array.from(files[args.asset]) } : { error: "Sticker map is unavailable" });
}

/** The item view's group of a sticker: its parts, proportions and materials. */
async function stickerItem(id: string, name: string, wear: number) {
  const group = await buildStickerItemModel(id, name, wear, LOCAL);
  const scene = new Scene();
  scene.add(group);
  renderer.render(scene, camera);
  const sheet = group.children.find((child) => child.name === name) as Mesh;
  const liner = group.children.find((child) => child.name === "Release liner") as Mesh;
  const material = sheet.material as MeshStandardMaterial;
  const linerMaterial = liner.material as MeshStandardMaterial;
  const box = (liner.geometry as RoundedBoxGeometry).parameters;
  const sheetSize = (sheet.geometry as unknown as { parameters: { width: number; height: number } }).parameters;
  // Alpha of the baked reduced-detail image, read back from its canvas.
  let alpha: { opaqueShare: number; partial: number } | null = null;
  if (material.map instanceof CanvasTexture) {
    const source = material.map.image as HTMLCanvasElement;
    const data = source.getContext("2d")!.getImageData(0, 0, source.width, source.height).data;
    let opaque = 0;
    let partial = 0;
    let covered = 0;
    for (let at = 3; at < data.length; at += 4) {
      if (data[at] > 0) covered += 1;
      if (data[at] === 255) opaque += 1;
      else if (data[at] > 0) partial += 1;
    }
    alpha = { opaqueShare: opaque / Math.max(1, covered), partial };
  }
  const summary = {
    children: group.children.map((child) => child.name),
    sheet: [sheetSize.width, sheetSize.height],
    liner: { size: [box.width, box.height, box.depth], z: liner.position.z, colour: linerMaterial.color.getHexString(), roughness: linerMaterial.roughness, env: linerMaterial.envMapIntensity },
    material: {
      depthWrite: material.depthWrite, normalMap: material.normalMap !== null, roughnessMap: material.roughnessMap !== null, roughness: material.roughness,
      colour: material.color.toArray(), env: material.envMapIntensity, native: material.userData.nativeSticker?.id ?? null,
    },
    error: (group.userData.nativeStickerError as string | undefined) ?? null,
    alpha,
    shaderErrors: [...shaderErrors],
  };
  group.traverse((node) => (node as Mesh).geometry?.dispose());
  return summary;
}

/** A native sticker on a box, in its transfer look half way through, then back to its own material. */
async function transfer() {
  const root = new Group();
  root.add(new Mesh(new BoxGeometry(0.8, 0.16, 0.06), new MeshStandardMaterial({ name: "weapon body" })));
  const scene = new Scene();
  scene.add(root);
  const assembly = await assembleAccessories(root, normalizeAccessoryRecord({ stickers: [{ id: "sticker-1" }] }), LOCAL, new Map());
  const decal = assembly.group.getObjectByName("Sticker 1")!.children[0] as Mesh;
  const own = decal.material as MeshStandardMaterial;
  const playing = playStickerTransfer(assembly.group.getObjectByName("Sticker 1")!, false);
  playing.update(0);
  playing.update(0.2);
  const during = decal.material as MeshStandardMaterial;
  renderer.render(scene, camera);
  // The ghost: the same look at progress 0 on a mesh of its own.
  const ghost = new Mesh(new BoxGeometry(0.1, 0.1, 0.01), stickerGhostMaterial(own));
  scene.add(ghost);
  renderer.render(scene, camera);
  const keys = [during.customProgramCacheKey(), (ghost.material as MeshStandardMaterial).customProgramCacheKey()];
  const running = playing.update(0.25);
  const restored = decal.material === own;
  assembly.release();
  return { keys, transparent: during.transparent, running, restored, shaderErrors: [...shaderErrors] };
}

/** The colour and glitter maps of one native material, baked in the worker or on the page. */
async function nativeMaps(id: string, onPage: boolean) {
  const material = await buildNativeStickerMaterial({ id, wear: 0 }, id, LOCAL, { onPage });
  const bytes = (texture: unknown) => (texture ? [...((texture as DataTexture).image.data as Uint8Array)] : null);
  const record = material as unknown as Record<string, unknown>;
  const maps = { colour: bytes(material.map), normal: bytes(record.nativeSticker_glitterNormal), roughness: bytes(record.nativeSticker_glitterRoughness), metalness: bytes(record.nativeSticker_glitterMetalness) };
  material.dispose();
  return maps;
}

(window as unknown as Record<string, unknown>).__stickerTest = { serveStickers, stickerItem, transfer, nativeMaps };
