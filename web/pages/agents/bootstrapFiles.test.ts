import { expect, test } from "vitest";
import { emptyFileState, fileStatus, mergeListedFiles } from "./bootstrapFiles";

test("a listed missing file counts as known, an existing one waits for its read, and earlier text is kept", () => {
  const merged = mergeListedFiles({ "SOUL.md": { ...emptyFileState, content: "typed", loading: true } }, [
    { name: "SOUL.md", path: "/ws/SOUL.md", exists: true },
    { name: "USER.md", path: "/ws/USER.md", exists: true },
    { name: "HEARTBEAT.md", path: "/ws/HEARTBEAT.md", exists: false },
    { name: "../etc/passwd", path: "/etc/passwd", exists: true },
  ]);
  expect(merged["SOUL.md"]).toMatchObject({
    exists: true,
    path: "/ws/SOUL.md",
    content: "typed",
    loaded: false,
    // Its read is still running.
    loading: true,
  });
  expect(merged["USER.md"]).toMatchObject({ exists: true, loaded: false, loading: false });
  expect(merged["HEARTBEAT.md"]).toMatchObject({ exists: false, loaded: true, listed: true });
  expect(Object.keys(merged)).toHaveLength(8);
});

test.each([
  [undefined, "未创建"],
  [{ loading: true, exists: true }, "读取中"],
  [{ saving: true, exists: true }, "自动保存中"],
  [{ exists: true, content: "a", savedContent: "b" }, "待保存"],
  [{ exists: true, content: "a", savedContent: "a" }, "已同步"],
  [{ exists: false }, "未创建"],
])("a file in state %o shows %s", (fields, status) => {
  expect(fileStatus(fields && { ...emptyFileState, ...fields })).toBe(status);
});
