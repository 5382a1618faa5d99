// Saving a PNG of the 3D view on screen: the view's canvas at its drawing-buffer size, over the
// studio's own background unless the user asked for transparency.
import { useCallback, useRef, useState, type RefObject } from "react";
import { errorMessage, saveScreenshot, useLanguage, useText } from "../../shared";
import type { CaptureFunction } from "../../viewer/models/SceneCapture";
import type { CatalogItem } from "../../model/catalog/items";
import type { Finish } from "../../model/catalog/wear";
import { encodePng } from "./pngEncode";

export const WAREHOUSE_PICTURE = "/assets/backgrounds/warehouse-studio-v2.webp";
export const WAIT_FOR_MODEL: [string, string] = ["Дождитесь загрузки модели.", "Wait for the model to load."];
export const CAPTURE_FAILED: [string, string] = ["Не удалось создать снимок.", "Could not capture the screenshot."];
export const SAVE_FAILED: [string, string] = ["Не удалось сохранить снимок.", "Could not save the screenshot."];
export const SCREENSHOT_SAVED: [string, string] = ["Снимок сохранён", "Screenshot saved"];

/** What the studio shows behind the model. */
export type ScreenshotBackdrop = "warehouse" | "neutral" | "graphite";

/** "Velmora-" + id, "-" + seed for weapons (definition and paint indexes), ".png". */
export function screenshotName(item: Pick<CatalogItem, "id" | "defindex" | "paintindex">, finish: Pick<Finish, "seed">): string {
  const weapon = item.defindex !== undefined && item.paintindex !== undefined;
  return `Velmora-${item.id}${weapon ? `-${finish.seed}` : ""}.png`;
}

/** The last component of a path, split at either kind of slash. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

class CaptureError extends Error {}

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext("2d");
  if (!context) throw new CaptureError();
  return context;
}

function paintBackdrop(context: CanvasRenderingContext2D, width: number, height: number, backdrop: ScreenshotBackdrop, picture: HTMLImageElement | null) {
  if (backdrop === "warehouse" && picture && picture.complete && picture.naturalWidth > 0) {
    const factor = Math.max(width / picture.naturalWidth, height / picture.naturalHeight);
    const drawnWidth = picture.naturalWidth * factor;
    const drawnHeight = picture.naturalHeight * factor;
    context.drawImage(picture, (width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight);
    return;
  }
  if (backdrop === "neutral") {
    const gradient = context.createRadialGradient(width * 0.45, height * 0.47, 0, width * 0.45, height * 0.47, 0.76 * Math.max(width, height));
    gradient.addColorStop(0, "#d7dce4");
    gradient.addColorStop(1, "#8e99aa");
    context.fillStyle = gradient;
  } else {
    context.fillStyle = "#181921";
  }
  context.fillRect(0, 0, width, height);
}

/**
 * Composes the capture over the backdrop, then encodes the PNG. The capture is drawn in the same
 * task that rendered it, before the next frame can overwrite the view's canvas, so it needs no
 * copy of its own: at 2560×1440 each copy is another 14.7 MB pass.
 */
export async function composeScreenshot(
  capture: CaptureFunction,
  alpha: boolean,
  backdrop: ScreenshotBackdrop,
  picture: HTMLImageElement | null,
): Promise<Blob> {
  const output = document.createElement("canvas");
  const context = context2d(output);
  const rendered = capture(alpha);
  const { width, height } = rendered;
  output.width = width;
  output.height = height;
  if (!alpha) paintBackdrop(context, width, height, backdrop, picture);
  context.drawImage(rendered, 0, 0);
  const png = (await encodePng(context, width, height)) ?? (await new Promise<Blob | null>((resolve) => output.toBlob(resolve, "image/png")));
  if (!png || png.size === 0) throw new CaptureError();
  return png;
}

let warehousePicture: HTMLImageElement | null = null;

/** The studio's background picture, loaded once; captures use it once it has arrived. */
export function studioPicture(): HTMLImageElement | null {
  if (typeof Image === "undefined") return null;
  if (!warehousePicture) {
    warehousePicture = new Image();
    warehousePicture.src = WAREHOUSE_PICTURE;
  }
  return warehousePicture;
}

export interface StudioScreenshotOptions {
  /** The first-person view's capture slot; used when that view is on screen. */
  firstPerson: RefObject<CaptureFunction | null>;
  thirdPerson: RefObject<CaptureFunction | null>;
  firstPersonShown: boolean;
  alpha: boolean;
  backdrop: ScreenshotBackdrop;
  item: CatalogItem;
  finish: Finish;
  showMessage: (text: string) => void;
}

/** `saveStudioScreenshot` and its busy flag; a second request while one runs does nothing. */
export function useStudioScreenshot(options: StudioScreenshotOptions): { busy: boolean; saveStudioScreenshot: () => Promise<void> } {
  const text = useText();
  const english = useLanguage() === "en";
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const latest = useRef(options);
  latest.current = options;
  const saveStudioScreenshot = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    const now = latest.current;
    try {
      const capture = now.firstPersonShown ? now.firstPerson.current : now.thirdPerson.current;
      if (!capture) {
        now.showMessage(text(...WAIT_FOR_MODEL));
        return;
      }
      let png: Blob;
      try {
        png = await composeScreenshot(capture, now.alpha, now.backdrop, now.backdrop === "warehouse" ? studioPicture() : null);
      } catch {
        now.showMessage(text(...CAPTURE_FAILED));
        return;
      }
      try {
        const path = await saveScreenshot(png, screenshotName(now.item, now.finish), english);
        if (path) now.showMessage(`${text(...SCREENSHOT_SAVED)} · ${fileNameOf(path)}`);
      } catch (error) {
        const message = error === undefined || error === null ? "" : errorMessage(error);
        now.showMessage(message.trim() === "" ? text(...SAVE_FAILED) : message);
      }
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [text, english]);
  return { busy, saveStudioScreenshot };
}
