// A chain of timed steps: while `active`, wait `first` ms, run the step, and
// wait whatever it answers before the next one; a step that answers null ends
// the chain. The chain ends when the page goes away, when `active` turns false
// or when one of the dependencies changes (then a new chain starts); a step
// still running then sees its signal aborted and its answer is not used.

import { type DependencyList, useEffect, useRef, useState } from "react";
import { sameDeps } from "./useLoad";

export interface PollOptions {
  active: boolean;
  /** The wait before the first step. */
  first: number;
  deps: DependencyList;
}

/** Answers whether a chain is running. */
export function usePoll(step: (signal: AbortSignal) => Promise<number | null>, options: PollOptions): boolean {
  const latestStep = useRef(step);
  useEffect(() => {
    latestStep.current = step;
  });
  const [endedChain, setEndedChain] = useState<object | null>(null);
  const { active, first, deps } = options;
  const [chain, setChain] = useState<{ key: DependencyList; active: boolean; id: object }>(() => ({
    key: deps,
    active,
    id: {},
  }));
  if (chain.active !== active || !sameDeps(chain.key, deps)) setChain({ key: deps, active, id: {} });

  useEffect(() => {
    if (!chain.active) return;
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const next = (wait: number) => {
      timer = setTimeout(() => {
        timer = undefined;
        latestStep.current(abort.signal).then(
          (after) => {
            if (abort.signal.aborted) return;
            if (after === null) setEndedChain(chain.id);
            else next(after);
          },
          () => {
            if (!abort.signal.aborted) setEndedChain(chain.id);
          },
        );
      }, wait);
    };
    next(first);
    return () => {
      abort.abort();
      if (timer !== undefined) clearTimeout(timer);
    };
    // The chain's identity carries its dependencies; `first` is read when it starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chain]);

  return chain.active && endedChain !== chain.id;
}
