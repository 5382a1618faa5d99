// A sticker's material: the game's own where it can be prepared, else the reduced-detail preview.
import type { MeshStandardMaterial } from "three";
import type { ServerContext } from "../../shared/modelCommands";
import { isDesktopEdition } from "../../shared/shell";
import { buildNativeStickerMaterial } from "./nativeSticker";
import { buildFallbackStickerMaterial } from "./stickerFallback";

export async function buildStickerMaterial(sticker: { id: string; wear?: number }, name: string | undefined, source: ServerContext): Promise<MeshStandardMaterial> {
  if (source.server || isDesktopEdition()) {
    try {
      return await buildNativeStickerMaterial(sticker, name, source);
    } catch (error) {
      console.warn("native sticker material unavailable", sticker.id, error);
    }
  }
  return buildFallbackStickerMaterial(sticker.id, name, sticker.wear ?? 0);
}
