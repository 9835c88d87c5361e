// The progress of an install or update, read from the installer's lines in the
// log store. The installer writes "[进度] step|percent|label" at the start and
// end of each step and as a step grows; every other line says what it does.

import { type LogEntry, logStore } from "../../lib/logStore";

export interface ProgressLine {
  step: string;
  percent: number;
  label: string;
}

export interface InstallProgress {
  /** The step reported last, none before the first progress line. */
  current: ProgressLine | null;
  /** How many steps have reported so far, the current one included. */
  steps: number;
  /** The newest line that is no progress line. */
  lastLine: string | null;
}

const PROGRESS = /\[进度\]\s*([^|]+)\|(\d{1,3})\|(.*)$/;

export function parseProgressLine(text: string): ProgressLine | null {
  const match = PROGRESS.exec(text);
  if (!match) return null;
  return { step: match[1].trim(), percent: Math.min(100, Number(match[2])), label: match[3].trim() };
}

/** The progress shown by the installer's entries that came after `sinceId`. */
export function progressOf(entries: readonly LogEntry[], sinceId: number): InstallProgress {
  const seen = new Set<string>();
  let current: ProgressLine | null = null;
  let lastLine: string | null = null;
  for (const entry of entries) {
    if (entry.id <= sinceId || entry.source !== "installer") continue;
    const line = parseProgressLine(entry.message);
    if (line) {
      current = line;
      seen.add(line.step);
    } else {
      lastLine = entry.message;
    }
  }
  return { current, steps: seen.size, lastLine };
}

// Where the running install or update began in the log store. It outlives the
// page, as the task itself does in the frame, so that a dashboard shown again
// mid-way picks the bar up where it is.
let taskStartId = 0;

export function markTaskStart(): void {
  taskStartId = logStore.idCounter;
}

export function taskStart(): number {
  return taskStartId;
}
