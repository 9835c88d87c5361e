// A read for the page: run when shown and whenever its dependencies change,
// again on reload; the latest run's answer wins, the ones it overtook are
// dropped. The run gets a signal that is aborted once it has been overtaken
// or the page has gone, so that a delayed read can give up before it asks.

import { type DependencyList, useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errorText";

export interface Load<T> {
  /** The latest answer; kept while the next run is under way. */
  data: T | undefined;
  loading: boolean;
  /** The text of the latest run's failure; cleared when a run starts. */
  error: string | null;
  reload: () => void;
}

interface Settled<T> {
  /** The run that answered. */
  run: object;
  data: T | undefined;
  error: string | null;
}

export function useLoad<T>(fn: (signal: AbortSignal) => Promise<T>, deps: DependencyList): Load<T> {
  const [round, setRound] = useState(0);
  const [settled, setSettled] = useState<Settled<T>>({ run: {}, data: undefined, error: null });
  const latestFn = useRef(fn);
  useEffect(() => {
    latestFn.current = fn;
  });

  // One run per state of the dependencies and reload count: a new one is taken
  // while rendering with changed ones. Loading is "the latest run has not answered yet".
  const [run, setRun] = useState(() => ({ deps, round }));
  if (round !== run.round || !sameDeps(deps, run.deps)) setRun({ deps, round });

  useEffect(() => {
    const abort = new AbortController();
    // A loader that throws before it has a promise fails the read like one that rejects.
    let answer: Promise<T>;
    try {
      answer = latestFn.current(abort.signal);
    } catch (failure) {
      answer = Promise.reject(failure);
    }
    answer.then(
      (data) => {
        if (!abort.signal.aborted) setSettled({ run, data, error: null });
      },
      (failure: unknown) => {
        if (!abort.signal.aborted) setSettled((last) => ({ run, data: last.data, error: errorText(failure) }));
      },
    );
    return () => abort.abort();
  }, [run]);

  const reload = useCallback(() => setRound((value) => value + 1), []);
  const current = settled.run === run;
  return { data: settled.data, loading: !current, error: current ? settled.error : null, reload };
}

function sameDeps(a: DependencyList, b: DependencyList): boolean {
  return a.length === b.length && a.every((value, index) => Object.is(value, b[index]));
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
