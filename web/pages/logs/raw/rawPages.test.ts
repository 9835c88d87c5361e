import { expect, test } from "vitest";
import type { LogPage } from "../../../lib/types";
import { mergePage, olderPageOffset, WINDOW_LINES, windowIsFull } from "./rawPages";

function page(id: string, lines: string[], next: number | null, bytes = 10): LogPage {
  return {
    file: { id, label: id, path: `/logs/${id}`, exists: true, size_bytes: 1000, last_modified_ms: null },
    before_offset: null,
    next_before_offset: next,
    has_more: next !== null,
    truncated: next !== null,
    bytes_read: bytes,
    lines,
  };
}

test("an older page of the same file goes in front, with the older page's way on", () => {
  const newest = page("gateway", ["c", "d"], 40, 20);
  const older = { ...page("gateway", ["a", "b"], null, 40), before_offset: 40 };
  expect(mergePage(newest, older, true, 40)).toEqual({ ...older, lines: ["a", "b", "c", "d"], bytes_read: 60 });
});

test.each([
  ["not prepending", page("gateway", ["x"], 5), false, 40],
  ["another file", page("stdout", ["x"], 5), true, 40],
  ["no before-offset", page("gateway", ["x"], 5), true, null],
] as const)("the new page replaces the loaded one when %s", (_case, next, prepend, before) => {
  expect(mergePage(page("gateway", ["c", "d"], 40), next, prepend, before)).toBe(next);
});

test("older pages stop at the window of 4000 lines", () => {
  const lines = (count: number) => Array.from({ length: count }, (_, i) => `line ${i}`);
  expect(olderPageOffset(page("gateway", lines(WINDOW_LINES - 1), 123))).toBe(123);
  expect(olderPageOffset(page("gateway", lines(WINDOW_LINES), 123))).toBeNull();
  expect(windowIsFull(page("gateway", lines(WINDOW_LINES), 123))).toBe(true);
  expect(windowIsFull(page("gateway", lines(WINDOW_LINES), null))).toBe(false);
  expect(olderPageOffset(page("gateway", lines(3), null))).toBeNull();
});
