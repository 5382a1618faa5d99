// Turns for the event loop during long bakes. A message-channel task runs without the clamp that
// nested timers get, so frequent turns cost little.
const SLICE_MS = 12;

// One channel for every turn: making a channel per turn costs more than the turn itself.
let channel: MessageChannel | null = null;
const waiting: (() => void)[] = [];

export function nextTask(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((resolve) => setTimeout(resolve, 0));
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
  }
  const port = channel.port2;
  return new Promise((resolve) => {
    waiting.push(resolve);
    port.postMessage(null);
  });
}

/**
 * Gives the event loop a turn at every fixed count of steps, and also whenever the current slice
 * has run longer than a frame's share, so that no slice holds the page for long.
 */
export class TaskSlices {
  private started = performance.now();

  constructor(private readonly every: number) {}

  async after(step: number): Promise<void> {
    if ((step + 1) % this.every !== 0 && !this.due()) return;
    await this.pause();
  }

  /** Whether the current slice has run its share; checked inside a step that has parts. */
  due(): boolean {
    return performance.now() - this.started >= SLICE_MS;
  }

  async pause(): Promise<void> {
    await nextTask();
    this.started = performance.now();
  }
}
