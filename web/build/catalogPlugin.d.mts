import type { Plugin } from "vite";
export function velmoraCatalogue(webRoot: string): Plugin;
