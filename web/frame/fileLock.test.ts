import { expect, test } from "vitest";
import { defaultFileLockView, fileLockViewFromConfig, isPathLocked } from "./fileLock";

const lockedWith = (protectedPaths: unknown) =>
  fileLockViewFromConfig({ meta: { manager: { fileLocks: { enabled: true, protectedPaths } } } });

test.each([
  ["/home/u/.openclaw/workspace/AGENTS.md", [], true],
  ["C:\\Users\\u\\.openclaw\\workspace\\SOUL.md", [], true],
  ["/home/u/.openclaw/workspace/MEMORY.md", [], false],
  ["/home/u/.openclaw/workspace/MEMORY.md", ["MEMORY.md"], true],
  ["/home/u/.openclaw/workspace/agents.md", [], false],
  ["/home/u/ws/MEMORY.md", [" C:\\ws\\MEMORY.md "], false],
  ["C:/ws/notes.md", ["C:\\ws\\notes.md"], true],
  ["C:\\ws\\notes.md", ["C:/ws/notes.md"], true],
  ["C:/ws/other/notes.md", ["C:/ws/notes.md"], false],
  ["   ", ["MEMORY.md"], false],
])("with the lock on, %s under the extra list %j is locked: %s", (path, protectedPaths, locked) => {
  expect(isPathLocked(path, lockedWith(protectedPaths))).toBe(locked);
});

test("with the lock off nothing is locked, not even the built-in names", () => {
  const view = fileLockViewFromConfig({ meta: { manager: { fileLocks: { enabled: "true", protectedPaths: ["x"] } } } });
  expect(view.enabled).toBe(false);
  expect(isPathLocked("/ws/AGENTS.md", view)).toBe(false);
  expect(isPathLocked("/ws/AGENTS.md", defaultFileLockView)).toBe(false);
});

test.each([
  ["no meta", {}],
  ["meta as a list", { meta: [] }],
  ["manager as a list", { meta: { manager: [{ fileLocks: { enabled: true } }] } }],
  ["fileLocks as a text", { meta: { manager: { fileLocks: "on" } } }],
  ["no document", null],
])("a configuration with %s gives the lock off and only the built-in names", (_case, config) => {
  expect(fileLockViewFromConfig(config)).toEqual(defaultFileLockView);
  expect(defaultFileLockView.effectivePaths).toHaveLength(7);
  expect(defaultFileLockView.effectivePaths).not.toContain("MEMORY.md");
});

test("the protected list keeps its text entries once each, normalised, after the built-in names", () => {
  const view = lockedWith([" D:\\notes\\a.md ", 3, "", "D:/notes/a.md", "AGENTS.md", "MEMORY.md"]);
  expect(view.protectedPaths).toEqual(["D:/notes/a.md", "AGENTS.md", "MEMORY.md"]);
  expect(view.effectivePaths.slice(7)).toEqual(["D:/notes/a.md", "MEMORY.md"]);
});
