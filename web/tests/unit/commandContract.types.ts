// Calls typed by the generated command contract. There is nothing to run: the web build's tsc
// compiles this file (tsconfig.json takes tests/unit) and fails when a wrong argument key is not
// rejected or an answer loses its type.
import type { Commands } from "../../src/shared/commands.generated";
import { JsonBytes, invoke } from "../../src/shared/shell";

export async function readModelFile(): Promise<ArrayBuffer> {
  // @ts-expect-error: the key is "asset"
  await invoke("read_local_model", { key: "7-0", assets: "model.glb" });
  // @ts-expect-error: the command takes arguments
  await invoke("read_local_model");
  // @ts-expect-error: the bytes spell another command's arguments
  await invoke("read_local_model", new JsonBytes<Commands["save_screenshot"]["args"]>(new Uint8Array()));
  return invoke("read_local_model", { key: "7-0", asset: "model.glb" });
}
