// The raw view's hold on one log file: the loaded page with older pages put in
// front of it, and when more is loaded. Lines are kept for one file at a time
// and at most WINDOW_LINES of them; older lines are reached by searching.

import type { LogPage } from "../../../lib/types";

export const PAGE_LINES = 200;
export const WINDOW_LINES = 4000;
/** A short newest page grows until it shows this many entries. */
export const FILL_ENTRIES = 8;

/** The page after a load: an older page of the same file goes in front, anything else replaces it. */
export function mergePage(
  loaded: LogPage | null,
  next: LogPage,
  prepend: boolean,
  beforeOffset: number | null,
): LogPage {
  if (!prepend || !loaded || loaded.file.id !== next.file.id || beforeOffset === null) return next;
  return { ...next, lines: [...next.lines, ...loaded.lines], bytes_read: loaded.bytes_read + next.bytes_read };
}

/** The end offset of the next older page, while the window has room for it. */
export function olderPageOffset(page: LogPage | null): number | null {
  if (!page || !page.has_more || page.next_before_offset === null) return null;
  return page.lines.length < WINDOW_LINES ? page.next_before_offset : null;
}

/** The window holds all it may and the file has more. */
export function windowIsFull(page: LogPage | null): boolean {
  return page !== null && page.has_more && page.lines.length >= WINDOW_LINES;
}
