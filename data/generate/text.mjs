// Text layouts of the generated documents and the small naming helpers every table shares.

// Pretty form: two spaces per level, one key per line, CRLF after every line including the last.
export function pretty_json(value) {
  return JSON.stringify(value, null, 2).replace(/\n/g, "\r\n") + "\r\n";
}

// The sticker map: one line followed by CRLF.
export function single_line_json_crlf(value) {
  return JSON.stringify(value) + "\r\n";
}

// The catalogue: one line, no line end.
export function single_line_json(value) {
  return JSON.stringify(value);
}

// Resource file names are ASCII: lower case, accents dropped, every other run of characters one "_".
export function slug(text) {
  const plain = text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/['’]/g, "")
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  return plain === "" ? "item" : plain;
}

// Byte-order comparison (JavaScript's default sort compares UTF-16 units, which equals byte order
// for the ASCII keys used here; the explicit comparator keeps that intent visible).
export function compare_bytes(a, b) {
  const x = Buffer.from(a, "utf8");
  const y = Buffer.from(b, "utf8");
  return Buffer.compare(x, y);
}

export function sorted_object(entries) {
  const out = {};
  for (const [key, value] of [...entries].sort((a, b) => compare_bytes(a[0], b[0]))) out[key] = value;
  return out;
}

// The part of a market name after its first " | " (the finish of "AK-47 | Redline").
export function after_bar(name) {
  const at = name.indexOf(" | ");
  return at < 0 ? name : name.slice(at + 3);
}

export function before_bar(name) {
  const at = name.indexOf(" | ");
  return at < 0 ? name : name.slice(0, at);
}
