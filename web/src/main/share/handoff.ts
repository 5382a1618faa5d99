// The browser edition's hand-off: the studio service parks a transfer payload under a one-time
// token, and the link "velmora://import/" + token opens it in the desktop program.
import { fetchFromServer } from "../../shared/resourceAccess";
import { isPlainObject } from "../../shared/storage";
import type { ExportSelection } from "../../model/export/exportTypes";
import { encodeTransferPayload, type TransferSelection } from "../scenes/transferPayload";

export const HANDOFF_TIMEOUT_MS = 15_000;
const TOKEN = /^[0-9a-f]{64}$/;

/** Posts the payload's JSON and answers the hand-off link; ends when `signal` aborts or after 15 s. */
export async function sendHandoffPayload(payload: Record<string, unknown>, signal?: AbortSignal): Promise<string> {
  const timeout = AbortSignal.timeout(HANDOFF_TIMEOUT_MS);
  const response = await fetchFromServer("/velmora/studio-api/handoff", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(payload),
    signal: signal ? AbortSignal.any([signal, timeout]) : timeout,
  });
  const answer: unknown = await response.json().catch(() => null);
  if (!response.ok) {
    const text = isPlainObject(answer) && typeof answer.error === "string" ? answer.error : "";
    throw new Error(text || "Could not send this scene.");
  }
  const token = isPlainObject(answer) ? answer.token : undefined;
  if (typeof token !== "string" || !TOKEN.test(token)) throw new Error("Invalid transfer link.");
  return `velmora://import/${token}`;
}

/** The hand-off link for what the user chose to export. */
export function sendSceneHandoff(selection: ExportSelection, signal?: AbortSignal): Promise<string> {
  return sendHandoffPayload(encodeTransferPayload(transferSelectionOf(selection)), signal);
}

function transferSelectionOf(selection: ExportSelection): TransferSelection {
  if ("scene" in selection) return { kind: "scene", scene: selection.scene };
  if ("loadout" in selection) return { kind: "loadout", loadout: selection.loadout };
  return { kind: "item", ...selection };
}
