// The accent colour of a loadout: its own when valid, else one of six derived from its id.
export const LOADOUT_PALETTE = ["#56bada", "#9b8af8", "#f18c65", "#51c69c", "#e67faa", "#e9bc56"] as const;

export const isLoadoutColor = (value: unknown): value is string => typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value);

export function derivedColor(id: string): string {
  let hash = 0;
  for (const character of id) hash = (Math.imul(hash, 31) + character.charCodeAt(0)) >>> 0;
  return LOADOUT_PALETTE[hash % LOADOUT_PALETTE.length];
}

export function loadoutColor(loadout: { id: string; color?: string }): string {
  return isLoadoutColor(loadout.color) ? loadout.color : derivedColor(loadout.id);
}
