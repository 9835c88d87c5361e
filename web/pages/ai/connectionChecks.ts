// The AI page's connection checks: each provider's last result and running
// mark, by lower-cased provider key. They outlive the page: a check left
// running when the page is closed stores its result, and the page shows it
// when it is next opened.

import { useSyncExternalStore } from "react";
import { errorText } from "../../lib/errorText";
import type { AiConnectionTestResult } from "../../lib/types";

const results = new Map<string, AiConnectionTestResult>();
const running = new Map<string, string>();
const listeners = new Set<() => void>();
let version = 0;

function changed(): void {
  version += 1;
  for (const listener of [...listeners]) listener();
}

export const connectionChecks = {
  result: (key: string) => results.get(key.toLowerCase()),
  running: (key: string) => running.get(key.toLowerCase()),
  setResult(key: string, result: AiConnectionTestResult): void {
    results.set(key.toLowerCase(), result);
    changed();
  },
  /**
   * Runs one check of the provider's model: marked as running (its last result gone)
   * until the work answers, whose result, or failed result, is then stored.
   * It lasts beyond the page that started it.
   */
  run(key: string, model: string, work: () => Promise<AiConnectionTestResult>): Promise<AiConnectionTestResult> {
    results.delete(key.toLowerCase());
    running.set(key.toLowerCase(), `${key}/${model}`);
    changed();
    return work()
      .catch((error: unknown) => failedResult(key, model, errorText(error)))
      .then((result) => {
        results.set(key.toLowerCase(), result);
        running.delete(key.toLowerCase());
        changed();
        return result;
      });
  },
  /** Forgets everything: for tests, which stand for separate runs of the front end. */
  reset(): void {
    results.clear();
    running.clear();
    changed();
  },
};

/** Re-renders the caller whenever a result or running mark changes. */
export function useConnectionChecks(): typeof connectionChecks {
  useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => version,
  );
  return connectionChecks;
}

export function failedResult(provider: string, model: string, error: string): AiConnectionTestResult {
  return {
    success: false,
    provider,
    model,
    response: null,
    error,
    latency_ms: null,
    api_type: null,
    request_path: null,
  };
}
