// Bench page: the loadout store, the transfer decoder and the timeline drag, run in the browser.
import { loadoutOperations } from "../../../src/main/loadouts/loadoutStore";
import { decodeTransferPayload } from "../../../src/main/scenes/transferPayload";
import { dragClip, setActorClips } from "../../../src/main/scenes/sceneEdits";
import { beginGesture, emptyHistory, recordEdit } from "../../../src/main/scenes/sceneHistory";

Object.assign(window, { __scenes: { loadoutOperations, decodeTransferPayload, dragClip, setActorClips, beginGesture, emptyHistory, recordEdit } });
