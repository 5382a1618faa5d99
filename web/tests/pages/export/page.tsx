// Test page for the export assembly and the screenshot composition: exports the demo knife, bakes a
// material whose UVs leave 0 … 1, counts live WebGL contexts and captures a floor scene.
// Built only by the page tests, never part of dist/.
import { Canvas } from "@react-three/fiber";
import type { RefObject } from "react";
import { createRoot } from "react-dom/client";
import { BufferAttribute, DataTexture, Mesh, MeshStandardMaterial, PlaneGeometry, RepeatWrapping, Scene, type Texture } from "three";
import { DEFAULT_ITEM } from "../../../src/main/catalog/items";
import { composeScreenshot } from "../../../src/main/studio/screenshot";
import { SceneCapture, type CaptureFunction } from "../../../src/viewer/models/SceneCapture";
import { StudioFloor } from "../../../src/viewer/studio/StudioFloor";
import { bakeExportMaterials } from "../../../src/viewer/export/bakeMaterials";
import { makeModelExporter } from "../../../src/viewer/export/exportModel";

// Every WebGL context the page makes, to see whether exports give theirs back.
const contexts: WebGLRenderingContext[] = [];
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
  const context = (getContext as (...args: unknown[]) => unknown).call(this, kind, ...rest);
  if (context && (kind === "webgl2" || kind === "webgl")) contexts.push(context as WebGLRenderingContext);
  return context;
} as typeof getContext;

function base64(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  let text = "";
  for (let at = 0; at < view.length; at += 0x8000) text += String.fromCharCode(...view.subarray(at, at + 0x8000));
  return btoa(text);
}

function checker(): DataTexture {
  const pixels = new Uint8Array(16 * 16 * 4).map((_, index) => (index % 4 === 3 ? 255 : (index * 37) % 256));
  const texture = new DataTexture(pixels, 16, 16);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.needsUpdate = true;
  return texture;
}

const exportDemo = () => makeModelExporter({ server: null, clientOnly: false }, "en", new Map());

const captureSlot: RefObject<CaptureFunction | null> = { current: null };

function FloorScene() {
  return (
    <Canvas dpr={[1, 2]} gl={{ alpha: true, preserveDrawingBuffer: false }} camera={{ position: [0, 3, 4], fov: 45 }} frameloop="demand">
      <color attach="background" args={["#203040"]} />
      <ambientLight intensity={2} />
      <StudioFloor floor={0} />
      <mesh position={[0, 0.5, 0]}>
        <boxGeometry args={[0.5, 0.5, 0.5]} />
        <meshStandardMaterial color="#ff3300" />
      </mesh>
      <SceneCapture capture={captureSlot} />
    </Canvas>
  );
}

createRoot(document.getElementById("scene")!).render(<FloorScene />);

declare global {
  interface Window {
    __exportTest: unknown;
  }
}

window.__exportTest = {
  liveContexts: () => contexts.filter((context) => !context.isContextLost()).length,
  async exportDemo(): Promise<string> {
    const glb = await exportDemo()({ item: DEFAULT_ITEM, name: DEFAULT_ITEM.originalName, finish: { seed: 0, float: 0.01 } }, new AbortController().signal);
    return base64(glb);
  },
  async uvBeyond() {
    const geometry = new PlaneGeometry(1, 1);
    const uv = geometry.getAttribute("uv") as BufferAttribute;
    for (let index = 0; index < uv.count; index += 1) uv.setXY(index, uv.getX(index) * 3 - 0.5, uv.getY(index) * 0.8 + 0.1);
    const material = new MeshStandardMaterial({ name: "Wide", map: checker(), emissiveMap: checker() });
    const mesh = new Mesh(geometry, material);
    const scene = new Scene();
    scene.add(mesh);
    const baked = await bakeExportMaterials(scene, [material]);
    const after = mesh.material as MeshStandardMaterial;
    const remapped = mesh.geometry.getAttribute("uv");
    const values = Array.from(remapped.array as ArrayLike<number>).filter((_, index) => index % 2 === 0);
    const result = {
      swapped: after !== material,
      mapName: after.map?.name,
      mapSize: (after.map?.image as HTMLCanvasElement | undefined)?.width,
      uvMin: Math.min(...values),
      uvMax: Math.max(...values),
      emissiveChannel: (after.emissiveMap as Texture | null)?.channel,
      keptUvs: Array.from((mesh.geometry.getAttribute("uv1")?.array ?? []) as ArrayLike<number>),
    };
    baked.release();
    return result;
  },
  async transparentShot(alpha: boolean) {
    const capture = captureSlot.current;
    if (!capture) return null;
    const png = await composeScreenshot(capture, alpha, "graphite", null);
    const bitmap = await createImageBitmap(png);
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d")!;
    context.drawImage(bitmap, 0, 0);
    const view = document.querySelector("#scene canvas") as HTMLCanvasElement;
    // The floor fills the lower corners; the box is somewhere in between.
    const corner = Array.from(context.getImageData(2, bitmap.height - 3, 1, 1).data);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let opaque = 0;
    for (let at = 3; at < pixels.length; at += 4) if (pixels[at] === 255) opaque += 1;
    return { width: bitmap.width, height: bitmap.height, bufferWidth: view.width, bufferHeight: view.height, corner, opaque, total: pixels.length / 4 };
  },
};
