// Where each list of the page was scrolled to, so that switching views within
// a visit comes back to the same place.

export type LogsView = "runtime" | "raw" | "chat";

export interface ScrollMemory {
  views: Partial<Record<LogsView, number>>;
  /** The raw view's offset per log file id. */
  files: Record<string, number>;
}

export function newScrollMemory(): ScrollMemory {
  return { views: {}, files: {} };
}

/** Rows within this distance of the top ask for more rows. */
export const LOAD_MORE_THRESHOLD_PX = 72;

export function scrollToBottom(list: HTMLElement): void {
  list.scrollTop = list.scrollHeight;
}

/** A saved offset, clamped to the list's content. */
export function restoreOffset(list: HTMLElement, offset: number): void {
  list.scrollTop = Math.min(offset, Math.max(0, list.scrollHeight - list.clientHeight));
}

export function nearBottom(list: HTMLElement, distance: number): boolean {
  return list.scrollHeight - list.scrollTop - list.clientHeight <= distance;
}
