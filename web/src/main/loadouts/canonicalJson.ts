// A JSON text that is the same for equal content: keys sorted with one fixed collator (so the
// runtime's locale never changes a fingerprint), undefined members dropped, arrays in order.
const KEY_ORDER = new Intl.Collator("en");

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (value === null || typeof value !== "object") return value;
  const sorted: Record<string, unknown> = Object.create(null);
  const keys = Object.keys(value).filter((key) => (value as Record<string, unknown>)[key] !== undefined);
  for (const key of keys.sort(KEY_ORDER.compare)) sorted[key] = canonical((value as Record<string, unknown>)[key]);
  return sorted;
}

export function canonicalJson(value: unknown): string {
  return JSON.stringify(canonical(value)) ?? "null";
}
