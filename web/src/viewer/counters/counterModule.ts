// The StatTrak counter module: the carried module model with its display showing a live count.
import { type BufferGeometry, type Mesh, type MeshStandardMaterial, type Object3D } from "three";
import { parseModel } from "../inspect/parseModel";
import { counterDigits } from "./counterPlacement";
import { fetchFromServer } from "../../shared/resourceAccess";

const MODULE = "assets/stattrak-native.glb";
const KNIFE_MODULE = "assets/stattrak-knife-native.glb";
const DISPLAY = "stattrak_module_display";
const KNIFE_DISPLAY = "stattrak_module_display_knife";

// Each carried file is fetched once per page; a failed fetch is forgotten so the next use retries.
const files = new Map<string, Promise<ArrayBuffer>>();

function readCarried(path: string): Promise<ArrayBuffer> {
  let request = files.get(path);
  if (!request) {
    request = fetchFromServer(new URL(path, document.baseURI)).then((response) => {
      if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
      return response.arrayBuffer();
    });
    files.set(path, request);
    request.catch(() => files.delete(path));
  }
  return request;
}

/**
 * Points the display's six digit cells at their glyphs. Cell p lies in UV tile p + 1; the glyph
 * strip holds the digits 0 … 9 at 1/16 … 10/16.
 */
export function writeDigitUvs(geometry: BufferGeometry, count: number): void {
  const uv = geometry.getAttribute("uv");
  if (!uv) return;
  const digits = counterDigits(count);
  for (let index = 0; index < uv.count; index += 1) {
    const u = uv.getX(index);
    const tile = Math.floor(u);
    const position = Math.min(5, Math.max(0, tile - 1));
    const local = u - tile - position / 16;
    uv.setXY(index, (Number(digits[position]) + 1) / 16 + local, uv.getY(index) + 1);
  }
  uv.needsUpdate = true;
}

const materialsOf = (mesh: Mesh) => (Array.isArray(mesh.material) ? mesh.material : [mesh.material]) as MeshStandardMaterial[];

export async function loadCounterModule(count: number, knife: boolean): Promise<Object3D> {
  const gltf = await parseModel((await readCarried(knife ? KNIFE_MODULE : MODULE)).slice(0));
  const scene = gltf.scene;
  scene.name = "StatTrak";
  scene.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    for (const material of materialsOf(mesh)) {
      if (!material?.isMeshStandardMaterial) continue;
      const name = material.name.toLowerCase();
      if (name === KNIFE_DISPLAY) {
        writeDigitUvs(mesh.geometry, count);
        material.alphaTest = 0.5;
        material.polygonOffset = true;
        material.polygonOffsetFactor = -4;
        material.polygonOffsetUnits = -4;
        material.roughness = 0.5;
        material.metalness = 1;
      } else if (name === DISPLAY) {
        writeDigitUvs(mesh.geometry, count);
        (material as unknown as Record<string, unknown>).sourceEmissionResource = material.emissiveMap;
        material.emissiveMap = material.map;
        material.emissive.set("#ffffff");
        material.emissiveIntensity = 0.8;
        material.roughness = 0.38;
        material.metalness = 0;
      } else {
        material.roughness = 0.65;
        material.envMapIntensity = 0.8;
      }
      material.needsUpdate = true;
    }
  });
  return scene;
}
