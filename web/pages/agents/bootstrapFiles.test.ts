import { expect, test } from "vitest";
import { emptyDraft } from "../../lib/useFileDrafts";
import { fileStatus, listedDraft } from "./bootstrapFiles";

test("a listed file waits for its read, a missing one stays uncreated, and what a read or write said comes first", () => {
  const typed = { ...emptyDraft, content: "typed", loading: true };
  expect(listedDraft(typed, { name: "SOUL.md", path: "/ws/SOUL.md", exists: true })).toMatchObject({
    exists: true,
    path: "/ws/SOUL.md",
    content: "typed",
    // Its read is still running: a blur must not write the half-known text.
    loading: true,
  });
  expect(listedDraft(emptyDraft, { name: "USER.md", path: "/ws/USER.md", exists: true })).toMatchObject({
    exists: true,
    loading: true,
  });
  expect(listedDraft(emptyDraft, { name: "HEARTBEAT.md", path: "/ws/HEARTBEAT.md", exists: false })).toMatchObject({
    exists: false,
  });
  // Created since the list was read, at the path the read answered.
  const written = { ...emptyDraft, exists: true, loaded: true, path: "/real/SOUL.md" };
  expect(listedDraft(written, { name: "SOUL.md", path: "/ws/SOUL.md", exists: false })).toMatchObject({
    exists: true,
    path: "/real/SOUL.md",
    loading: false,
  });
  // A failed read is no longer reading; the list still says the file is there.
  const failed = { ...emptyDraft, loaded: true, error: "读取失败" };
  expect(listedDraft(failed, { name: "SOUL.md", path: "/ws/SOUL.md", exists: true })).toMatchObject({
    exists: true,
    loading: false,
  });
});

test.each([
  [undefined, "未创建"],
  [{ loading: true, exists: true }, "读取中"],
  [{ saving: true, exists: true }, "自动保存中"],
  [{ exists: true, content: "a", saved: "b" }, "待保存"],
  [{ exists: true, content: "a", saved: "a" }, "已同步"],
  [{ exists: false }, "未创建"],
])("a file in state %o shows %s", (fields, status) => {
  expect(fileStatus(fields && { ...emptyDraft, ...fields })).toBe(status);
});
