// A table of loaded rows whose loading, empty and error states are rows of the
// table itself, so that a page never designs them again.

import type { ReactNode } from "react";
import { StateMessage } from "./StateMessage";

export interface Column<T> {
  key: string;
  header: ReactNode;
  /** Width and alignment of the column's header and cells. */
  className?: string;
  cell: (row: T) => ReactNode;
}

export function DataTable<T>({
  columns,
  rows,
  rowKey,
  loading = false,
  error = null,
  onRetry,
  emptyText,
  loadingText = "正在加载...",
}: {
  columns: ReadonlyArray<Column<T>>;
  /** The loaded rows; undefined before the first answer. */
  rows: readonly T[] | undefined;
  rowKey: (row: T) => string;
  loading?: boolean;
  error?: string | null;
  onRetry?: () => void;
  emptyText: string;
  loadingText?: string;
}) {
  let state: ReactNode = null;
  if (error) state = <StateMessage state="error" text={error} onRetry={onRetry} />;
  else if (loading && !rows?.length) state = <StateMessage state="loading" text={loadingText} />;
  else if (!rows?.length) state = <StateMessage state="empty" text={emptyText} />;

  return (
    <div className="overflow-hidden rounded-xl border border-[var(--border-secondary)]">
      <table className="w-full text-left text-sm">
        <thead className="bg-[var(--bg-input)] dark:bg-white/5 text-xs text-[var(--text-secondary)]">
          <tr>
            {columns.map((column) => (
              <th key={column.key} className={`px-4 py-2.5 font-medium ${column.className ?? ""}`}>
                {column.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody className="divide-y divide-[var(--border-secondary)] text-[var(--text-primary)]">
          {state ? (
            <tr>
              <td colSpan={columns.length}>{state}</td>
            </tr>
          ) : (
            rows!.map((row) => (
              <tr key={rowKey(row)}>
                {columns.map((column) => (
                  <td
                    key={column.key}
                    className={`px-4 py-3 align-top [overflow-wrap:anywhere] ${column.className ?? ""}`}
                  >
                    {column.cell(row)}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}
