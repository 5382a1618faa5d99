// The pet block's clip list: the starting choice, the search and the option labels.

/** The selection's own clip when the pet has it, else "idle", else the first clip. */
export function petClipChoice(clips: readonly string[], wanted: string | undefined): string | null {
  if (wanted !== undefined && clips.includes(wanted)) return wanted;
  if (clips.includes("idle")) return "idle";
  return clips[0] ?? null;
}

/** The clip id's last "/" segment with underscores as spaces, when it has any. */
export function petClipLabel(clip: string): string {
  const last = clip.slice(clip.lastIndexOf("/") + 1);
  return last.includes("_") ? last.replaceAll("_", " ") : last;
}

/** Clips whose id or label contains the query (any case), plus the selected one; long lists only. */
export function petClipsShown(clips: readonly string[], query: string, selected: string | null): string[] {
  const wanted = query.trim().toLowerCase();
  if (clips.length <= 10 || wanted === "") return [...clips];
  return clips.filter((clip) => clip === selected || clip.toLowerCase().includes(wanted) || petClipLabel(clip).toLowerCase().includes(wanted));
}
