// A write the page starts: busy while any run of it is under way, the newest
// run's failure text kept until the next run. `run` answers the result, or
// undefined when it failed.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errorText";
import { Latest } from "./latest";

export interface Action<A extends unknown[], T> {
  run: (...args: A) => Promise<T | undefined>;
  busy: boolean;
  error: string | null;
  clearError: () => void;
}

export function useAction<A extends unknown[], T>(fn: (...args: A) => Promise<T>): Action<A, T> {
  const [running, setRunning] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const latestFn = useRef(fn);
  useEffect(() => {
    latestFn.current = fn;
  });

  const newest = useRef(new Latest());

  const run = useCallback(async (...args: A): Promise<T | undefined> => {
    const isNewest = newest.current.start();
    setRunning((count) => count + 1);
    setError(null);
    try {
      return await latestFn.current(...args);
    } catch (failure) {
      if (isNewest()) setError(errorText(failure));
      return undefined;
    } finally {
      setRunning((count) => count - 1);
    }
  }, []);
  const clearError = useCallback(() => setError(null), []);
  return { run, busy: running > 0, error, clearError };
}
