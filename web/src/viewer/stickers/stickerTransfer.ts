// The short "transfer" look of a sticker being pressed on: silver and see-through at first, a light
// band sweeping across, then its own colours. The same material at progress 0 is the placement ghost.
import type { Material, Mesh, MeshStandardMaterial, Object3D } from "three";

export const TRANSFER_KEY = "|velmora-sticker-transfer-v2";
const DURATION = 0.4;

interface TransferUniforms {
  velmoraTransferProgress: { value: number };
  velmoraTransferShine: { value: number };
}

const isStandard = (material: Material): material is MeshStandardMaterial => (material as MeshStandardMaterial).isMeshStandardMaterial === true;

/** A transparent copy of a sticker material with the transfer stage after the opaque chunk. */
export function transferMaterial(material: MeshStandardMaterial, progress = 0): { material: MeshStandardMaterial; uniforms: TransferUniforms } {
  const copy = material.clone();
  copy.transparent = true;
  const uniforms: TransferUniforms = { velmoraTransferProgress: { value: progress }, velmoraTransferShine: { value: 0 } };
  const previousCompile = material.onBeforeCompile;
  const previousKey = material.customProgramCacheKey();
  copy.onBeforeCompile = (shader, renderer) => {
    previousCompile.call(material, shader, renderer);
    Object.assign(shader.uniforms, uniforms);
    const colourSweep = copy.map
      ? [
          "  float transferSweep = 0.72 * vMapUv.x + 0.28 * vMapUv.y;",
          "  float transferBand = 1.0 - smoothstep(0.0, 0.18, abs(transferSweep - mix(-0.2, 1.2, velmoraTransferProgress)));",
          "  gl_FragColor.rgb += vec3(0.19, 0.21, 0.23) * transferBand * velmoraTransferShine;",
        ]
      : [];
    shader.fragmentShader = shader.fragmentShader
      .replace("#include <common>", "#include <common>\nuniform float velmoraTransferProgress;\nuniform float velmoraTransferShine;")
      .replace(
        "#include <opaque_fragment>",
        [
          "#include <opaque_fragment>",
          "{",
          "  float transferLuma = dot(gl_FragColor.rgb, vec3(0.2126, 0.7152, 0.0722));",
          "  vec3 transferSilver = vec3(0.30, 0.32, 0.34) * (0.65 + 0.65 * sqrt(clamp(transferLuma, 0.0, 1.5)));",
          "  gl_FragColor.rgb = mix(transferSilver, gl_FragColor.rgb, velmoraTransferProgress);",
          "  gl_FragColor.a *= mix(0.58, 1.0, velmoraTransferProgress);",
          ...colourSweep,
          "}",
        ].join("\n"),
      );
  };
  copy.customProgramCacheKey = () => previousKey + TRANSFER_KEY;
  copy.userData = { ...material.userData, stickerTransferOf: material };
  return { material: copy, uniforms };
}

/** The placement preview: the sticker in its transfer look at progress 0. */
export function stickerGhostMaterial(material: MeshStandardMaterial): MeshStandardMaterial {
  return transferMaterial(material, 0).material;
}

/** Smoothstep progress and the sweep's shine after `elapsed` seconds. */
export function transferProgress(elapsed: number): { t: number; progress: number; shine: number } {
  const t = Math.min(1, Math.max(0, elapsed) / DURATION);
  const progress = t * t * (3 - 2 * t);
  return { t, progress, shine: 0.72 * Math.sin(Math.PI * progress) };
}

export interface StickerTransfer {
  /** Advances by the elapsed seconds; answers whether it still runs. */
  update: (seconds: number) => boolean;
  /** Puts the sticker's own materials back and releases the copies. */
  finish: () => void;
}

export function playStickerTransfer(group: Object3D, reducedMotion: boolean): StickerTransfer {
  if (reducedMotion) return { update: () => false, finish: () => {} };
  const copies = new Map<MeshStandardMaterial, { material: MeshStandardMaterial; uniforms: TransferUniforms }>();
  const swapped: { mesh: Mesh; original: Material | Material[] }[] = [];
  const copyOf = (material: Material): Material => {
    if (!isStandard(material)) return material;
    let made = copies.get(material);
    if (!made) {
      made = transferMaterial(material, 0);
      copies.set(material, made);
    }
    return made.material;
  };
  group.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    swapped.push({ mesh, original: mesh.material });
    mesh.material = Array.isArray(mesh.material) ? mesh.material.map(copyOf) : copyOf(mesh.material);
  });
  let elapsed = 0;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    for (const { mesh, original } of swapped) mesh.material = original;
    // The copies share the originals' textures: only the copies themselves go.
    for (const { material } of copies.values()) material.dispose();
  };
  return {
    update: (seconds) => {
      if (done) return false;
      elapsed += Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
      const { t, progress, shine } = transferProgress(elapsed);
      for (const { uniforms } of copies.values()) {
        uniforms.velmoraTransferProgress.value = progress;
        uniforms.velmoraTransferShine.value = shine;
      }
      if (t >= 1) finish();
      return !done;
    },
    finish,
  };
}

interface StickerLike {
  id: string;
  rotation: number;
  placement?: unknown;
}

/** Slots whose sticker is new or changed its id, rotation or placement: they play the transfer. */
export function transferSlots(before: readonly (StickerLike | null)[], after: readonly (StickerLike | null)[]): number[] {
  const slots: number[] = [];
  after.forEach((sticker, slot) => {
    const earlier = before[slot];
    if (!sticker) return;
    if (!earlier || earlier.id !== sticker.id || earlier.rotation !== sticker.rotation || JSON.stringify(earlier.placement) !== JSON.stringify(sticker.placement)) slots.push(slot);
  });
  return slots;
}
