// A write the page starts: busy while it runs, its failure's text kept until
// the next run. `run` answers the result, or undefined when it failed.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errorText";

export interface Action<A extends unknown[], T> {
  run: (...args: A) => Promise<T | undefined>;
  busy: boolean;
  error: string | null;
  clearError: () => void;
}

export function useAction<A extends unknown[], T>(fn: (...args: A) => Promise<T>): Action<A, T> {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latestFn = useRef(fn);
  useEffect(() => {
    latestFn.current = fn;
  });

  const run = useCallback(async (...args: A): Promise<T | undefined> => {
    setBusy(true);
    setError(null);
    try {
      return await latestFn.current(...args);
    } catch (failure) {
      setError(errorText(failure));
      return undefined;
    } finally {
      setBusy(false);
    }
  }, []);
  const clearError = useCallback(() => setError(null), []);
  return { run, busy, error, clearError };
}
