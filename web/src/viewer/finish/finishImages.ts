// Finds the exported image that a material parameter names.

/** The finish reference as the finish code receives it (material texts already decoded). */
export interface FinishSource {
  vmat: string;
  inputs?: string | null;
  /** Image path inside the export (first folder "paint" or "inputs") → asset name. */
  images: Record<string, string>;
  /** Paint style of the paint-kit table; null for gloves. */
  style: number | null;
  legacy?: boolean;
  min?: number;
  max?: number;
}

export type ImageGroup = "paint" | "inputs";

function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const file = path.slice(cut + 1).toLowerCase();
  const dot = file.lastIndexOf(".");
  return dot > 0 ? file.slice(0, dot) : file;
}

function firstFolder(path: string): string {
  const normal = path.replace(/\\/g, "/");
  const cut = normal.indexOf("/");
  return cut < 0 ? "" : normal.slice(0, cut);
}

const COMPILED_SUFFIX_TYPES = ["tga", "psd", "png", "exr"];

/** "name_tga_1a2b3c" → "name": the suffix the resource compiler appends to source names. */
function withoutCompiledSuffix(name: string): string | null {
  const last = name.lastIndexOf("_");
  if (last <= 0 || last === name.length - 1) return null;
  for (let i = last + 1; i < name.length; i++) {
    const c = name[i];
    if (!((c >= "0" && c <= "9") || (c >= "a" && c <= "f"))) return null;
  }
  const typeStart = name.lastIndexOf("_", last - 1);
  if (typeStart < 0) return null;
  if (!COMPILED_SUFFIX_TYPES.includes(name.slice(typeStart + 1, last))) return null;
  return name.slice(0, typeStart);
}

interface Indexed {
  group: string;
  name: string;
  asset: string;
}

function index(source: FinishSource): Indexed[] {
  return Object.entries(source.images).map(([path, asset]) => ({ group: firstFolder(path), name: baseName(path), asset }));
}

/** The asset of the first candidate path that an exported image answers, else null. */
export function findFinishImage(source: FinishSource, group: ImageGroup, candidates: readonly (string | null | undefined)[]): string | null {
  const images = index(source);
  for (const candidate of candidates) {
    if (!candidate) continue;
    const name = baseName(candidate);
    if (name === "" || name.startsWith("default_")) continue;
    const hit = images.find((image) => image.group === group && image.name === name) ?? images.find((image) => image.name === name);
    if (hit) return hit.asset;
    const stripped = withoutCompiledSuffix(name);
    if (stripped) {
      const again = images.find((image) => image.group === group && image.name === stripped);
      if (again) return again.asset;
    }
  }
  return null;
}
