// Calls typed by the generated command contract. There is nothing to run: the web build's tsc
// compiles this file (tsconfig.json takes tests/unit) and fails when a wrong argument key is not
// rejected or an answer loses its type.
import type { Commands } from "../../src/shared/commands.generated";

declare function invoke<K extends keyof Commands>(name: K, args: Commands[K]["args"]): Promise<Commands[K]["answer"]>;

export async function readModelFile(): Promise<ArrayBuffer> {
  // @ts-expect-error: the key is "asset"
  await invoke("read_local_model", { key: "7-0", assets: "model.glb" });
  return invoke("read_local_model", { key: "7-0", asset: "model.glb" });
}
