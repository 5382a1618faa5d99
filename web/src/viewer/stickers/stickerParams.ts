// The game's sticker material parameters the viewer reads, from their raw texts.

export interface StickerParams {
  tint: [number, number, number];
  saturation: number;
  colourBoost: number;
  metallic: boolean;
  glitter: boolean;
  holographic: boolean;
  sfxBoost: number;
  roughness: number;
}

const NUMBER = /[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g;

/** The numbers of a parameter text, or none when there is none or one is not finite. */
function numbers(text: string | undefined): number[] | null {
  if (typeof text !== "string") return null;
  const found = (text.match(NUMBER) ?? []).map(Number);
  return found.length > 0 && found.every(Number.isFinite) ? found : null;
}

const scalar = (text: string | undefined, fallback: number) => numbers(text)?.[0] ?? fallback;
const flag = (text: string | undefined) => text === "1";

export function readStickerParams(params: Readonly<Record<string, string>>): StickerParams {
  const tint = numbers(params.g_vColorTintSticker0);
  return {
    tint: tint ? [tint[0], tint[1] ?? tint[0], tint[2] ?? tint[0]] : [1, 1, 1],
    saturation: scalar(params.g_flTintSaturateSticker0, 1),
    colourBoost: scalar(params.g_flColorBoostSticker0, 1),
    metallic: flag(params.g_bMetallicSticker0),
    glitter: flag(params.g_bGlitterSticker0),
    holographic: flag(params.g_bHolographicSticker0),
    sfxBoost: scalar(params.g_flSfxColorBoostSticker0, 1),
    roughness: Math.min(1, Math.max(0.045, scalar(params.TextureRoughnessSticker0, 0.6))),
  };
}
