// Loads the item data of the pinned @ianlucas/cs2-lib package: the item list and the English and
// Russian names. The translation modules are imported one by one because the package's language
// index pulls in all 29 languages (about 190 MB), which would make every build slow.
export async function load_source() {
  let base;
  try {
    base = import.meta.resolve("@ianlucas/cs2-lib");
  } catch {
    throw new Error("the item data package @ianlucas/cs2-lib is not installed; run `make setup` (npm ci in data/)");
  }
  const { CS2_ITEMS } = await import(base);
  const { english } = await import(new URL("./translations/english.mjs", base));
  const { russian } = await import(new URL("./translations/russian.mjs", base));
  return { items: CS2_ITEMS, english, russian };
}
