import type { RawTone } from "./rawEntries";

/** The box colours of a tone, light and dark. */
export const TONE_CLASSES: Record<RawTone, string> = {
  error: "border-red-200 bg-red-50 text-red-950 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-100",
  warn: "border-amber-200 bg-amber-50 text-amber-950 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-100",
  info: "border-sky-200 bg-sky-50 text-sky-950 dark:border-sky-500/30 dark:bg-sky-500/10 dark:text-sky-100",
  debug:
    "border-slate-200 bg-slate-100 text-slate-700 dark:border-slate-500/30 dark:bg-slate-500/15 dark:text-slate-300",
  neutral: "border-[var(--border-secondary)] bg-white text-[var(--text-primary)] dark:bg-[var(--bg-card)]",
};
