// The front-end's carried demo assets, generated at build time and never committed.
// Run directly (`node scripts/demo-assets/index.mjs OUT_DIR`) to write them into a folder.
import { createHash } from "node:crypto";
import { mkdir, readFile, readdir, rename, rm, writeFile } from "node:fs/promises";
import { dirname, join, relative } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { warehouseBackdrop } from "./backdrop.mjs";
import { brandImages } from "./brand.mjs";
import { defaultIris } from "./iris.mjs";
import { blackPearlImages, paintWearImage } from "./images.mjs";
import { statTrakGlb, statTrakKnifeGlb } from "./counters.mjs";
import { hoarfrostAtlas } from "./frostAtlas.mjs";
import { charmLiquidMask } from "./liquidMask.mjs";
import { firstPersonGlb, glovesInspectGlb, stilettoGlb } from "./models.mjs";
import { petImages, petManifest } from "./pets.mjs";
import { chickenShoulderGlb } from "./shoulderPet.mjs";
import { onboardingPortrait } from "./onboarding.mjs";
import { stickerImages } from "./stickers.mjs";

export const DEMO_MANIFEST = {
  source: "Модели и анимации из CS2. Покрытие восстановлено по игровым текстурам.",
  knife: { url: "./stiletto.glb", rotation: [0, 0.75, -0.45] },
  firstPerson: {
    url: "./first-person.glb",
    idleClip: "idle1_stiletto",
    inspectClip: "lookat01_stiletto",
    cameraPosition: [0, 0, 0],
    cameraTarget: [0, 0, 1],
    cameraFov: 52,
  },
};

export const BLACK_PEARL_FINISH = {
  colors: [
    [0.129412, 0.411765, 0.737255],
    [0.501961, 0.564706, 0.333333],
    [0.580392, 0.301961, 0.427451],
    [0.356863, 0.392157, 0.556863],
  ],
  scale: 1.6,
  roughness: 0.24,
};

const TEXTURE_SIZE = 1024;
const CONTENT_TYPES = { ".json": "application/json", ".png": "image/png", ".webp": "image/webp" };
const json = (value) => new TextEncoder().encode(`${JSON.stringify(value, null, 2)}\n`);

/** Every carried demo file, keyed by its path inside the built front-end. */
export async function buildDemoAssets() {
  const files = new Map();
  files.set("assets/manifest.json", json(DEMO_MANIFEST));
  files.set("assets/stiletto.glb", await stilettoGlb());
  files.set("assets/first-person.glb", await firstPersonGlb());
  files.set("assets/gloves-inspect.glb", await glovesInspectGlb());
  files.set("assets/paint-wear.png", paintWearImage(TEXTURE_SIZE));
  files.set("assets/black-pearl/finish.json", json(BLACK_PEARL_FINISH));
  for (const [slot, bytes] of Object.entries(blackPearlImages(TEXTURE_SIZE))) files.set(`assets/black-pearl/${slot}.png`, bytes);
  const backdrop = warehouseBackdrop();
  files.set("assets/backgrounds/warehouse-studio-v2.webp", backdrop);
  // The program's own copy of the studio backdrop beside its other pictures; the carried file
  // table stores the identical bytes once.
  files.set("backdrops/warehouse-studio.webp", backdrop);
  for (const [name, bytes] of brandImages()) files.set(`brand/${name}`, bytes);
  files.set("assets/stattrak-native.glb", await statTrakGlb());
  files.set("assets/stattrak-knife-native.glb", await statTrakKnifeGlb());
  files.set("assets/charm-liquid-mask.png", charmLiquidMask());
  files.set("assets/frost/hoarfrost-atlas-v2.png", hoarfrostAtlas());
  files.set("assets/chicken-shoulder.glb", await chickenShoulderGlb());
  files.set("pet-materials/manifest.json", json(petManifest()));
  for (const [name, bytes] of petImages()) files.set(`pet-materials/${name}`, bytes);
  files.set("onboarding/slingshot-loadout.webp", onboardingPortrait());
  files.set("assets/eyes/brown_01.webp", defaultIris());
  for (const [name, bytes] of stickerImages()) files.set(`assets/stickers/${name}`, bytes);
  return files;
}

const here = dirname(fileURLToPath(import.meta.url));

async function writeFiles(out, files) {
  for (const [path, bytes] of files) {
    await mkdir(dirname(join(out, path)), { recursive: true });
    await writeFile(join(out, path), bytes);
  }
}

async function readFiles(dir, base = dir, files = new Map()) {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) await readFiles(path, base, files);
    else files.set(relative(base, path).split("\\").join("/"), new Uint8Array(await readFile(path)));
  }
  return files;
}

/**
 * The generated files, reused from a cache folder keyed by the generator's own sources: the
 * output is deterministic, and generating the 1024 px images takes seconds.
 */
export async function cachedDemoAssets(cacheRoot = join(here, "../../node_modules/.cache/velmora-demo-assets")) {
  const hash = createHash("sha256");
  for (const name of ["index.mjs", "images.mjs", "models.mjs", "backdrop.mjs", "counters.mjs", "pets.mjs", "liquidMask.mjs", "frostAtlas.mjs", "onboarding.mjs", "iris.mjs", "stickers.mjs", "shoulderPet.mjs", "brand.mjs"]) hash.update(await readFile(join(here, name)));
  const folder = join(cacheRoot, hash.digest("hex").slice(0, 16));
  try {
    return await readFiles(folder);
  } catch {
    const files = await buildDemoAssets();
    const stage = `${folder}.${process.pid}.stage`;
    await rm(cacheRoot, { recursive: true, force: true });
    await writeFiles(stage, files);
    await rename(stage, folder).catch(() => rm(stage, { recursive: true, force: true }));
    return files;
  }
}

/** Vite plugin: emits the demo files into the build and serves them in development. */
export function demoAssetsPlugin() {
  let files = null;
  const load = () => (files ??= cachedDemoAssets());
  return {
    name: "velmora-demo-assets",
    async generateBundle() {
      for (const [fileName, source] of await load()) this.emitFile({ type: "asset", fileName, source });
    },
    configureServer(server) {
      server.middlewares.use(async (request, response, next) => {
        const path = decodeURIComponent((request.url ?? "").split("?")[0]).replace(/^\/+/, "");
        const body = (await load()).get(path);
        if (!body) return next();
        response.setHeader("Content-Type", CONTENT_TYPES[path.slice(path.lastIndexOf("."))] ?? "model/gltf-binary");
        response.end(body);
      });
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const out = process.argv[2];
  if (!out) {
    console.error("usage: node scripts/demo-assets/index.mjs OUT_DIR");
    process.exit(2);
  }
  await writeFiles(out, await buildDemoAssets());
}
