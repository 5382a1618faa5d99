import type { Plugin } from "vite";
export function velmoraOfflineShell(): Plugin;
