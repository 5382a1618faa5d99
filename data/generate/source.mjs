// Loads the item data of the pinned @ianlucas/cs2-lib package: the item list and the English and
// Russian names. The translation modules are imported one by one because the package's language
// index pulls in all 29 languages (about 190 MB), which would make every build slow.
const base = import.meta.resolve("@ianlucas/cs2-lib");

export async function load_source() {
  const { CS2_ITEMS } = await import(base);
  const { english } = await import(new URL("./translations/english.mjs", base));
  const { russian } = await import(new URL("./translations/russian.mjs", base));
  return { items: CS2_ITEMS, english, russian };
}
