import { isFiniteNumber, isPlainObject, parseStoredJson, readStored, writeStored } from "./storage";

export type WorkspacePage = "inspect" | "catalog" | "favorites" | "settings";

export interface FinishChoice {
  seed: number;
  float: number;
}

export interface Workspace {
  page: WorkspacePage;
  studioId?: string;
  gloveId: string | null;
  weaponId?: string | null;
  finishes: Record<string, FinishChoice>;
  crafts: Record<string, unknown>;
  shoulderPets: Record<string, string>;
  petAnimations: Record<string, string>;
}

export const WORKSPACE_KEY = "velmora.workspace.v1";

/** Cleans one item's cosmetics (stickers, charms); the studio supplies the real one. */
export type CosmeticsNormalizer = (value: unknown) => unknown;

const keepObjectCosmetics: CosmeticsNormalizer = (value) => (isPlainObject(value) ? value : {});

export function defaultWorkspace(): Workspace {
  return { page: "inspect", gloveId: null, finishes: {}, crafts: {}, shoulderPets: {}, petAnimations: {} };
}

const KEPT_PAGES: readonly WorkspacePage[] = ["catalog", "favorites", "settings"];
const PET_ID = /^pet-\d+(_\d*)?$/;

function entriesOf(value: unknown): [string, unknown][] {
  return isPlainObject(value) ? Object.entries(value) : [];
}

// Built on a null-prototype object so that a stored "__proto__" key stays an ordinary entry.
function collect<T>(value: unknown, pick: (key: string, entry: unknown) => T | undefined): Record<string, T> {
  const result: Record<string, T> = Object.create(null) as Record<string, T>;
  for (const [key, entry] of entriesOf(value)) {
    const kept = pick(key, entry);
    if (kept !== undefined) result[key] = kept;
  }
  return result;
}

function readFinish(entry: unknown): FinishChoice | undefined {
  if (!isPlainObject(entry)) return undefined;
  const { seed, float } = entry;
  if (!Number.isInteger(seed) || (seed as number) < 0 || (seed as number) > 1000) return undefined;
  if (!isFiniteNumber(float) || float < 0 || float > 1) return undefined;
  return { seed: seed as number, float };
}

export function normalizeWorkspace(stored: unknown, normalizeCosmetics: CosmeticsNormalizer = keepObjectCosmetics): Workspace {
  if (!isPlainObject(stored)) return defaultWorkspace();
  const workspace: Workspace = {
    page: KEPT_PAGES.includes(stored.page as WorkspacePage) ? (stored.page as WorkspacePage) : "inspect",
    gloveId: typeof stored.gloveId === "string" ? stored.gloveId : null,
    finishes: collect(stored.finishes, (_key, entry) => readFinish(entry)),
    crafts: collect(stored.crafts, (_key, entry) => normalizeCosmetics(entry)),
    shoulderPets: collect(stored.shoulderPets, (key, entry) =>
      key.startsWith("agent-") && typeof entry === "string" && PET_ID.test(entry) ? entry : undefined,
    ),
    petAnimations: collect(stored.petAnimations, (key, entry) =>
      key.startsWith("pet-") && typeof entry === "string" && entry.trim() !== "" ? entry : undefined,
    ),
  };
  if (typeof stored.studioId === "string") workspace.studioId = stored.studioId;
  if (stored.weaponId === null || typeof stored.weaponId === "string") workspace.weaponId = stored.weaponId;
  return workspace;
}

export function readWorkspace(raw: string | null = readStored(WORKSPACE_KEY), normalizeCosmetics?: CosmeticsNormalizer): Workspace {
  return normalizeWorkspace(parseStoredJson(raw), normalizeCosmetics);
}

/** Pages that live inside the inspect screen are restored as the inspect page itself. */
export function workspacePage(page: string): WorkspacePage {
  return KEPT_PAGES.includes(page as WorkspacePage) ? (page as WorkspacePage) : "inspect";
}

export function writeWorkspace(workspace: Workspace & { page: string }): void {
  writeStored(WORKSPACE_KEY, JSON.stringify({ ...workspace, page: workspacePage(workspace.page) }));
}
