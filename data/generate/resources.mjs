// Every game resource the tables name: any text value ending in a compiled resource extension.
// Mesh names ("body_hd") and paint kit names carry no extension and are not resources.
const RESOURCE = /\.(vmdl|vmat|vcompmat|vnmclip|vtex)_c$/;

function collect(value, into) {
  if (typeof value === "string") {
    if (RESOURCE.test(value)) into.add(value);
  } else if (Array.isArray(value)) {
    for (const v of value) collect(v, into);
  } else if (value && typeof value === "object") {
    for (const v of Object.values(value)) collect(v, into);
  }
}

export function resource_paths(tables) {
  const paths = new Set();
  for (const table of tables) collect(table, paths);
  return [...paths].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

export function resources_text(paths) {
  return paths.map((p) => p + "\n").join("");
}
