import type { ReactNode } from "react";

/** The view switch and the view's actions above, what an action answered right under them, then the filters. */
export function LogsToolbar({
  switcher,
  actions,
  filters,
  news,
}: {
  switcher: ReactNode;
  actions: ReactNode;
  filters: ReactNode;
  news?: ReactNode;
}) {
  return (
    <div className="space-y-3 border-b border-[var(--border-secondary)] p-4">
      <div className="flex flex-wrap items-center justify-between gap-3">
        {switcher}
        <div className="flex flex-wrap items-center gap-2">{actions}</div>
      </div>
      {news && <div className="flex justify-end empty:hidden">{news}</div>}
      <div className="flex flex-wrap items-center gap-2">{filters}</div>
    </div>
  );
}
