import type { Plugin } from "vite";
export function velmoraPoseClips(webRoot: string): Plugin;
