// The pet block's clip list: the starting choice, the search and the option labels.
import { animationLabel } from "../animations/clipKind";

/** The selection's own clip when the pet has it, else "idle", else the first clip. */
export function petClipChoice(clips: readonly string[], wanted: string | undefined): string | null {
  if (wanted !== undefined && clips.includes(wanted)) return wanted;
  if (clips.includes("idle")) return "idle";
  return clips[0] ?? null;
}

/** A clip id with "_" reads as its last "/" segment with blanks; any other goes through the clip-label table. */
export function petClipLabel(clip: string, english: boolean): string {
  if (!clip.includes("_")) return animationLabel(clip, english);
  return clip.slice(clip.lastIndexOf("/") + 1).replaceAll("_", " ");
}

/** Clips whose id or label contains the query (any case), plus the selected one; long lists only. */
export function petClipsShown(clips: readonly string[], query: string, selected: string | null, english: boolean): string[] {
  const wanted = query.trim().toLowerCase();
  if (clips.length <= 10 || wanted === "") return [...clips];
  return clips.filter((clip) => clip === selected || clip.toLowerCase().includes(wanted) || petClipLabel(clip, english).toLowerCase().includes(wanted));
}
