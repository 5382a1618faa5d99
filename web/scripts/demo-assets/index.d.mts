import type { Plugin } from "vite";

export declare const DEMO_MANIFEST: Record<string, unknown>;
export declare const BLACK_PEARL_FINISH: { colors: number[][]; scale: number; roughness: number };
export declare function buildDemoAssets(): Promise<Map<string, Uint8Array>>;
export declare function demoAssetsPlugin(): Plugin;
export declare function cachedDemoAssets(cacheRoot?: string): Promise<Map<string, Uint8Array>>;
