// A write the page starts: busy while any run of it is under way, with the
// arguments of the newest run (so a list can mark the row that asked). When
// the newest run ends it leaves an outcome, a line for beside the control that
// asked: the `done` text on success, the failure's text (after the `failed`
// prefix) otherwise. `then` follows a success inside the run, usually the
// reload of what the write changed, so the control stays busy until the page
// shows the change. `run` answers the result, or undefined when it failed.
// A run that saved openclaw.json while the installed OpenClaw refuses the file
// succeeds with that refusal as its warning, whatever its `done` says; while
// a run waits for OpenClaw's own validation of a save, `progress` says so.

import { useCallback, useEffect, useRef, useState } from "react";
import { configSavesSoFar, onReleaseCheck, refusalSince, RELEASE_CHECK_TEXT, watchConfigSaves } from "./configSaves";
import { errorText } from "./errorText";
import { Latest } from "./latest";

export interface Outcome {
  tone: "success" | "warning" | "error";
  text: string;
}

export interface ActionOptions<A extends unknown[], T> {
  /**
   * The line a success leaves; none when it answers undefined. An answer that
   * carries an expected failure (`{success: false, …}`) may answer an error outcome.
   */
  done?: (result: T, ...args: A) => string | Outcome | undefined;
  /** Put before a failure's text ("删除任务失败: "), or a function of it. */
  failed?: string | ((text: string, ...args: A) => string);
  /** Runs after a success, inside the run. */
  then?: (result: T, ...args: A) => unknown;
}

export interface Action<A extends unknown[], T> {
  run: (...args: A) => Promise<T | undefined>;
  busy: boolean;
  /** The arguments of the newest run while it is under way. */
  pending: A | null;
  /** The newest run's failure, as its outcome says it. */
  error: string | null;
  /** What the newest ended run left, with the arguments it was given. */
  outcome: Outcome | null;
  outcomeArgs: A | null;
  /** While a run is under way and its save waits for OpenClaw's validation: the line that says so. */
  progress: string | null;
  clearOutcome: () => void;
  /** Same as clearOutcome; kept for the forms that speak of errors. */
  clearError: () => void;
}

interface Ended<A> {
  outcome: Outcome | null;
  args: A | null;
}

export function useAction<A extends unknown[], T>(
  fn: (...args: A) => Promise<T>,
  options: ActionOptions<A, T> = {},
): Action<A, T> {
  const [running, setRunning] = useState(0);
  const [pending, setPending] = useState<A | null>(null);
  const [ended, setEnded] = useState<Ended<A>>({ outcome: null, args: null });
  const latest = useRef({ fn, options });
  useEffect(() => {
    latest.current = { fn, options };
  });

  const newest = useRef(new Latest());
  useEffect(watchConfigSaves, []);
  // A save under way that starts OpenClaw's validation says so until the run ends.
  const [checking, setChecking] = useState(false);
  const underWay = useRef(0);
  useEffect(
    () =>
      onReleaseCheck(() => {
        if (underWay.current > 0) setChecking(true);
      }),
    [],
  );

  const run = useCallback(async (...args: A): Promise<T | undefined> => {
    const isNewest = newest.current.start();
    const savesBefore = configSavesSoFar();
    setRunning((count) => count + 1);
    underWay.current += 1;
    setPending(args);
    setEnded({ outcome: null, args: null });
    const end = (outcome: Outcome | null) => {
      setRunning((count) => count - 1);
      underWay.current -= 1;
      if (underWay.current === 0) setChecking(false);
      if (!isNewest()) return;
      setPending(null);
      setEnded({ outcome, args });
    };
    let result: T;
    try {
      result = await latest.current.fn(...args);
    } catch (failure) {
      const text = errorText(failure);
      const { failed } = latest.current.options;
      end({ tone: "error", text: typeof failed === "function" ? failed(text, ...args) : `${failed ?? ""}${text}` });
      return undefined;
    }
    const { done, then } = latest.current.options;
    try {
      await then?.(result, ...args);
    } catch {
      // The follow-up (a reload) shows its own failure where it reads.
    }
    const said = done?.(result, ...args);
    const outcome =
      said === undefined ? null : typeof said === "string" ? { tone: "success" as const, text: said } : said;
    const refused = refusalSince(savesBefore);
    end(refused && outcome?.tone !== "error" ? { tone: "warning", text: refused } : outcome);
    return result;
  }, []);
  const clearOutcome = useCallback(() => setEnded({ outcome: null, args: null }), []);
  const outcome = ended.outcome;
  return {
    run,
    busy: running > 0,
    pending,
    error: outcome?.tone === "error" ? outcome.text : null,
    outcome,
    outcomeArgs: ended.args,
    progress: checking && running > 0 ? RELEASE_CHECK_TEXT : null,
    clearOutcome,
    clearError: clearOutcome,
  };
}
