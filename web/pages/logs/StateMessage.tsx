import { Inbox, Loader2 } from "lucide-react";

/** What a list shows instead of rows: still loading, or nothing to show. */
export function StateMessage({ loading = false, text }: { loading?: boolean; text: string }) {
  return (
    <div
      className="flex h-full min-h-48 flex-col items-center justify-center gap-3 text-sm text-[var(--text-tertiary)]"
      role="status"
    >
      {loading ? <Loader2 size={24} className="animate-spin" /> : <Inbox size={28} strokeWidth={1.5} />}
      <span>{text}</span>
    </div>
  );
}
