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
  /**
   * Reads again. Answers what that run read, or undefined when it failed or
   * was overtaken by a newer run (whose answer is then on the page).
   */
  reload: () => Promise<T | undefined>;
  /**
   * Puts a value on the page at once, as a write answered it; a run under way
   * still replaces it when it answers.
   */
  set: (change: (data: T | undefined) => T | undefined) => void;
}

interface Run {
  deps: DependencyList;
  round: number;
}

interface Settled<T> {
  /** The run that answered. */
  run: Run | null;
  data: T | undefined;
  error: string | null;
}

export function useLoad<T>(fn: (signal: AbortSignal) => Promise<T>, deps: DependencyList): Load<T> {
  const [round, setRound] = useState(0);
  const [settled, setSettled] = useState<Settled<T>>({ run: null, data: undefined, error: null });
  const latestFn = useRef(fn);
  useEffect(() => {
    latestFn.current = fn;
  });
  // The callers of reload() waiting for a round, answered when its run ends.
  const waiting = useRef(new Map<number, ((data: T | undefined) => void)[]>());

  // One run per state of the dependencies and reload count: a new one is taken
  // while rendering with changed ones. Loading is "the latest run has not answered yet".
  const [run, setRun] = useState<Run>(() => ({ deps, round }));
  if (round !== run.round || !sameDeps(deps, run.deps)) setRun({ deps, round });

  useEffect(() => {
    const abort = new AbortController();
    const answerWaiting = (data: T | undefined) => {
      // Every round up to this one has ended: the earlier ones were overtaken.
      for (const [asked, callers] of waiting.current) {
        if (asked > run.round) continue;
        waiting.current.delete(asked);
        for (const resolve of callers) resolve(asked === run.round ? data : undefined);
      }
    };
    // A loader that throws before it has a promise fails the read like one that rejects.
    let answer: Promise<T>;
    try {
      answer = latestFn.current(abort.signal);
    } catch (failure) {
      answer = Promise.reject(failure);
    }
    answer.then(
      (data) => {
        if (abort.signal.aborted) return;
        setSettled({ run, data, error: null });
        answerWaiting(data);
      },
      (failure: unknown) => {
        if (abort.signal.aborted) return;
        setSettled((last) => ({ run, data: last.data, error: errorText(failure) }));
        answerWaiting(undefined);
      },
    );
    return () => abort.abort();
  }, [run]);

  // A page that goes away answers its waiting callers with nothing.
  useEffect(() => {
    const pending = waiting.current;
    return () => {
      for (const callers of pending.values()) for (const resolve of callers) resolve(undefined);
      pending.clear();
    };
  }, []);

  const nextRound = useRef(round);
  const reload = useCallback(() => {
    const asked = ++nextRound.current;
    setRound(asked);
    return new Promise<T | undefined>((resolve) => {
      const callers = waiting.current.get(asked) ?? [];
      waiting.current.set(asked, [...callers, resolve]);
    });
  }, []);
  const set = useCallback(
    (change: (data: T | undefined) => T | undefined) => setSettled((last) => ({ ...last, data: change(last.data) })),
    [],
  );
  const current = settled.run === run;
  return { data: settled.data, loading: !current, error: current ? settled.error : null, reload, set };
}

export function sameDeps(a: DependencyList, b: DependencyList): boolean {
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
