// When the welcome screen may show: on request, or once after start-up when nothing else is in the way.
import { readStored, writeStored } from "../../shared/storage";
import { WELCOME_REVISION } from "../../shared/storageKeys";

export interface WelcomeGate {
  mode: "manual" | "auto" | "closed";
  seen: boolean;
  started: boolean;
  catalogueReady: boolean;
  serverFailureShown: boolean;
  blockingDialogOpen: boolean;
  updateOffered: boolean;
  expanded: boolean;
}

export function welcomeVisible(gate: WelcomeGate): boolean {
  if (gate.blockingDialogOpen || gate.updateOffered || gate.expanded) return false;
  if (gate.mode === "manual") return true;
  return gate.mode === "auto" && !gate.seen && gate.started && gate.catalogueReady && !gate.serverFailureShown;
}

const WELCOME_KEY = "velmora.welcome-revision";

/** True unless this welcome revision was already shown (also when storage cannot be read). */
export function shouldShowWelcome(): boolean {
  return readStored(WELCOME_KEY) !== WELCOME_REVISION;
}

/** Remembers that this revision was shown; a refused write is ignored. */
export function markWelcomeSeen(): void {
  writeStored(WELCOME_KEY, WELCOME_REVISION);
}
