// Names users give to loadouts and scenes: comparison ignores case, width and spacing, and a
// taken name gets the next free " (n)" suffix. Also the name a loadout keeps for each item.

/** The form two names are compared in. */
export function normalizeName(name: string): string {
  return name.normalize("NFKC").trim().replace(/\s+/gu, " ").toLowerCase();
}

/** `text` cut to `limit` UTF-16 units, never between the halves of a surrogate pair. */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const cut = text.slice(0, Math.max(0, limit));
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

export const LOADOUT_NAME_LIMIT = 80;

/** The wanted name, or the first free "name (n)" for n = 2, 3, … when the name is taken. */
export function uniqueName(records: readonly { name: string }[], wanted: string, limit = LOADOUT_NAME_LIMIT): string {
  const used = new Set(records.map((record) => normalizeName(record.name)));
  const base = cutText(wanted.trim(), limit);
  if (!used.has(normalizeName(base))) return base;
  for (let n = 2; ; n += 1) {
    const suffix = ` (${n})`;
    const candidate = cutText(base, limit - suffix.length).trimEnd() + suffix;
    if (!used.has(normalizeName(candidate))) return candidate;
  }
}

/** The name a loadout keeps for its weapon or gloves: the item name and its subtitle joined by " · ". */
export function loadoutItemName(item: { name: string; subtitle?: string }): string {
  return item.subtitle ? `${item.name} · ${item.subtitle}` : item.name;
}
