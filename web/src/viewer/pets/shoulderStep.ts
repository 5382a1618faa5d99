// How far the shoulder idle moves in one frame: the pet holds its pose (but stays seated) while the
// view or its agent is paused or the user asked for reduced motion.
export const MAX_SHOULDER_STEP = 0.05;

export interface ShoulderHold {
  viewPaused: boolean;
  agentPaused: boolean;
  reduced: boolean;
}

export function shoulderStep(delta: number, hold: ShoulderHold): number {
  if (hold.viewPaused || hold.agentPaused || hold.reduced) return 0;
  return Number.isFinite(delta) && delta > 0 ? Math.min(delta, MAX_SHOULDER_STEP) : 0;
}
