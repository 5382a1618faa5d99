import { useCallback, useEffect, useState } from "react";

export const TOAST_MS = 3500;

/** One text at a time; every new text gets its own full time on screen. */
export function useToast(): [string | null, (text: string) => void] {
  const [toast, setToast] = useState<{ text: string; serial: number } | null>(null);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);
  const show = useCallback((text: string) => setToast((previous) => ({ text, serial: (previous?.serial ?? 0) + 1 })), []);
  return [toast?.text ?? null, show];
}
