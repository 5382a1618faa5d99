// Share codes of a scene or a loadout: the transfer payload in the share-code text form.
import type { CatalogItem } from "../../model/catalog/items";
import { SceneItemUnavailable, decodeTransferPayload, encodeTransferPayload, type TransferSelection } from "../scenes/transferPayload";
import { SHARE_PAYLOAD_BYTES, ShareCodeError, encodeShareCodeText, readShareCodeValue } from "./shareCodeFormat";

export type SharedSelection = Extract<TransferSelection, { kind: "scene" | "loadout" }>;

export function encodeShareCode(selection: SharedSelection): Promise<string> {
  return encodeShareCodeText(JSON.stringify(encodeTransferPayload(selection)));
}

/** The scene or loadout of a pasted code; `ShareCodeError` with its reason, or `SceneItemUnavailable`. */
export async function readShareCode(text: string, catalogue: ReadonlyMap<string, CatalogItem>): Promise<SharedSelection> {
  const value = await readShareCodeValue(text);
  let selection: TransferSelection;
  try {
    selection = decodeTransferPayload(value, catalogue, SHARE_PAYLOAD_BYTES);
  } catch (error) {
    if (error instanceof SceneItemUnavailable) throw error;
    throw new ShareCodeError("invalid");
  }
  if (selection.kind === "item") throw new ShareCodeError("invalid");
  return selection;
}
