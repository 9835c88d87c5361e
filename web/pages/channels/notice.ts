// A channel action's result as the page shows it: the message, and for a
// failure the one-line summary of the back end's error (never its full text).
// A result belongs to the selection it was asked under: selecting a channel
// (again) retires every earlier one.

import type { Action, Outcome } from "../../lib/useAction";
import type { Selection } from "./pageContext";

export type { Selection };
import { summarizeChannelError } from "./save";

export function noticeOutcome(success: boolean, message: string, error?: string | null): Outcome {
  const summary = success ? null : summarizeChannelError(error).summary;
  return { tone: success ? "success" : "error", text: summary ? `${message}\n${summary}` : message };
}

/** The `failed` of an action whose failure reads as the message with the error's summary. */
export function failedWith(message: string): (error: string) => string {
  return (error) => noticeOutcome(false, message, error).text;
}

/** A result kept with the selection it was made under. */
export interface PlacedOutcome {
  selection: Selection | null;
  outcome: Outcome;
}

/** The action's newest result when it was asked under this selection (its first argument). */
export function outcomeIn<A extends [Selection | null, ...unknown[]]>(
  action: Pick<Action<A, unknown>, "outcome" | "outcomeArgs">,
  selection: Selection | null,
): Outcome | null {
  return action.outcome && action.outcomeArgs?.[0] === selection ? action.outcome : null;
}

export function placedIn(placed: PlacedOutcome | null, selection: Selection | null): Outcome | null {
  return placed && placed.selection === selection ? placed.outcome : null;
}
