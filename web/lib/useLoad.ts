// A read for the page: run when shown and whenever its dependencies change,
// again on reload; the latest run's answer wins, the ones it overtook are
// dropped. The run gets a signal that is aborted once it has been overtaken
// or the page has gone, so that a delayed read can give up before it asks.

import { type DependencyList, useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errorText";
import { Latest } from "./latest";

export interface Load<T> {
  /** The latest answer; kept while the next run is under way. */
  data: T | undefined;
  loading: boolean;
  /** The text of the latest run's failure; cleared when a run starts. */
  error: string | null;
  reload: () => void;
}

export function useLoad<T>(fn: (signal: AbortSignal) => Promise<T>, deps: DependencyList): Load<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const latest = useRef(new Latest());
  const run = useRef(fn);
  useEffect(() => {
    run.current = fn;
  });

  const begin = useCallback(() => {
    setLoading(true);
    setError(null);
  }, []);

  useEffect(() => {
    const current = latest.current.start();
    const abort = new AbortController();
    begin();
    run.current(abort.signal).then(
      (answer) => {
        if (!current()) return;
        setData(answer);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!current()) return;
        setError(errorText(failure));
        setLoading(false);
      },
    );
    return () => {
      abort.abort();
      latest.current.drop();
    };
    // The caller's dependencies decide when the read runs again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, round, begin]);

  const reload = useCallback(() => setRound((value) => value + 1), []);
  return { data, loading, error, reload };
}

/** Resolves after `ms`, or rejects once the signal is aborted. */
export function delay(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const timer = setTimeout(resolve, ms);
    signal.addEventListener(
      "abort",
      () => {
        clearTimeout(timer);
        reject(signal.reason);
      },
      { once: true },
    );
  });
}
