// The timeline state a playing clip publishes, the small observable value it travels through and
// the time texts of the transport.

export interface TimelineState {
  serial: number;
  clip: string;
  source: string;
  time: number;
  duration: number;
  paused: boolean;
}

export interface Observable<T> {
  read: () => T;
  subscribe: (listener: (value: T) => void) => () => void;
  publish: (value: T) => void;
}

function sameValue<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((key) => Object.is(left[key], right[key]));
}

/** A value with listeners; publishing a value equal to the current one notifies nobody. */
export function observable<T>(initial: T): Observable<T> {
  let value = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    read: () => value,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    publish: (next) => {
      if (sameValue(value, next)) return;
      value = next;
      for (const listener of [...listeners]) listener(next);
    },
  };
}

/** Minutes, ":", two-digit seconds, the separator and two-digit hundredths. */
export function formatClipTime(seconds: number, english: boolean): string {
  const hundredths = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) * 100));
  const minutes = Math.floor(hundredths / 6000);
  const rest = hundredths % 6000;
  const whole = Math.floor(rest / 100);
  const fraction = rest % 100;
  return `${minutes}:${String(whole).padStart(2, "0")}${english ? "." : ","}${String(fraction).padStart(2, "0")}`;
}
