// The page's picture of the unified file lock, read from the effective
// configuration (the manager's own settings stand under meta.manager there).
// The back end refuses a protected write in any case; this view only lets a
// page show such a file read-only before the user types into it.

export interface FileLockView {
  enabled: boolean;
  protectedPaths: string[];
  builtInPaths: string[];
  effectivePaths: string[];
}

/** Bootstrap files the lock always covers; MEMORY.md stays writable on purpose. */
export const builtInLockedFiles: readonly string[] = [
  "AGENTS.md",
  "SOUL.md",
  "IDENTITY.md",
  "USER.md",
  "TOOLS.md",
  "HEARTBEAT.md",
  "BOOTSTRAP.md",
];

export function normalizeLockPath(path: string): string {
  return path.trim().replaceAll("\\", "/");
}

export function uniqueLockPaths(paths: readonly string[]): string[] {
  return [...new Set(paths.map(normalizeLockPath))].filter((path) => path !== "");
}

function objectAt(value: unknown, key: string): Record<string, unknown> | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const inner = (value as Record<string, unknown>)[key];
  if (typeof inner !== "object" || inner === null || Array.isArray(inner)) return undefined;
  return inner as Record<string, unknown>;
}

/** The view of a configuration document; any missing or malformed level gives the defaults. */
export function fileLockViewFromConfig(config: unknown): FileLockView {
  const locks = objectAt(objectAt(objectAt(config, "meta"), "manager"), "fileLocks");
  const listed = locks?.protectedPaths;
  const protectedPaths = Array.isArray(listed)
    ? uniqueLockPaths(listed.filter((entry): entry is string => typeof entry === "string"))
    : [];
  const builtInPaths = [...builtInLockedFiles];
  return {
    enabled: locks?.enabled === true,
    protectedPaths,
    builtInPaths,
    effectivePaths: uniqueLockPaths([...builtInPaths, ...protectedPaths]),
  };
}

/** The view before the configuration has been read: lock off. */
export const defaultFileLockView: FileLockView = fileLockViewFromConfig(undefined);

/**
 * Whether the lock covers the path. A bare name covers that file name in any
 * folder; an entry with a folder covers exactly that path. Case counts.
 */
export function isPathLocked(path: string, view: FileLockView): boolean {
  if (!view.enabled) return false;
  const normalized = normalizeLockPath(path);
  if (normalized === "") return false;
  const segments = normalized.split("/").filter((segment) => segment !== "");
  const name = segments.at(-1) ?? "";
  return view.effectivePaths.some((entry) => (entry.includes("/") ? entry === normalized : entry === name));
}
