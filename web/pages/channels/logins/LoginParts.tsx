// Small parts the login cards and dialogs share.

import type { ReactNode } from "react";

/** A labelled value in a soft box. */
export function InfoBox({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-input)] px-4 py-3 dark:bg-white/5">
      <div className="text-xs text-[var(--text-tertiary)]">{label}</div>
      <div className="mt-1 break-all text-sm font-medium text-[var(--text-primary)]">{children}</div>
    </div>
  );
}
