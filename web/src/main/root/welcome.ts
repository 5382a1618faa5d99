// When the welcome screen may show: on request, or once after start-up when nothing else is in the way.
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
