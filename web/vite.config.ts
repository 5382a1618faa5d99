import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { demoAssetsPlugin } from "./scripts/demo-assets/index.mjs";
import { velmoraCatalogue } from "./build/catalogPlugin.mjs";
import { velmoraOfflineShell } from "./build/offlineShellPlugin.mjs";
import { velmoraPoseClips } from "./build/poseClipsPlugin.mjs";
import { serverHostDefines } from "./build/serverHosts.mjs";

// The shared chunk carries the page-side shell, language, preferences, title bar, icons, command
// wrappers and the framework itself, so that both pages load exactly two scripts. three.js and its
// React renderer are one chunk that only the 3D pages load.
function chunkName(id: string): string | null {
  const path = id.replace(/\\/g, "/");
  if (path.includes("/src/shared/")) return "themes";
  if (/\/node_modules\/(react|react-dom|scheduler|@fontsource-variable)\//.test(path)) return "themes";
  if (/\/node_modules\/(three\/build|@react-three)\//.test(path)) return "three";
  return null;
}

export default defineConfig({
  define: serverHostDefines(),
  plugins: [react(), demoAssetsPlugin(), velmoraCatalogue(import.meta.dirname), velmoraPoseClips(import.meta.dirname), velmoraOfflineShell()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: { main: resolve(import.meta.dirname, "index.html"), startup: resolve(import.meta.dirname, "startup.html") },
      output: {
        codeSplitting: { groups: [{ name: chunkName, debugName: "themes" }] },
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
    // A case that bakes full-size maps takes well under a second alone but several on a loaded
    // two-core machine; the limit only catches a case that hangs.
    testTimeout: 60_000,
  },
});
