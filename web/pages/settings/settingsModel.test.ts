import { describe, expect, test } from "vitest";
import type { SystemInfo } from "../../lib/types";
import { createSaveQueue } from "./saveQueue";
import {
  addLockPaths,
  groupsFromConfig,
  mergeSettings,
  type SecuritySettings,
  type SettingsGroups,
  tokenDocument,
} from "./settingsModel";

const info: SystemInfo = {
  os: "linux",
  os_version: "unknown",
  arch: "x86_64",
  openclaw_installed: true,
  openclaw_version: null,
  node_version: null,
  config_dir: "/home/u/.openclaw",
};

const TOKEN = "ab".repeat(24);
const BASE_ALLOW = [
  "group:runtime",
  "group:fs",
  "browser",
  "group:sessions",
  "group:nodes",
  "group:memory",
  "group:openclaw",
  "group:messaging",
];

function groupsOf(config: unknown, security: Partial<SecuritySettings> = {}): SettingsGroups {
  const groups = groupsFromConfig(config, info, { autoStartEnabled: false, showAgentsNav: false });
  return { ...groups, security: { ...groups.security, ...security } };
}

/** The value at a dotted path; undefined when any step is missing. */
function valueAt(document: unknown, path: string): unknown {
  return path
    .split(".")
    .reduce<unknown>(
      (value, key) =>
        typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined,
      document,
    );
}

// Each case: the configuration loaded, the change made on the page, and what
// the saved document holds at some paths (undefined: the key is absent).
const mergeCases: Array<{
  name: string;
  config: Record<string, unknown>;
  change?: Partial<SecuritySettings>;
  expected: Array<[string, unknown]>;
  token?: string;
}> = [
  {
    name: "LAN with an empty token field draws a token and binds to every interface",
    config: { gateway: { mode: "local", bind: "loopback" } },
    change: { gatewayAccessMode: "0.0.0.0" },
    expected: [
      ["gateway.bind", "custom"],
      ["gateway.customBindHost", "0.0.0.0"],
      ["gateway.auth", { mode: "token", token: TOKEN }],
    ],
    token: TOKEN,
  },
  {
    name: "back to this computer binds to loopback and keeps the token",
    config: {
      gateway: { bind: "custom", customBindHost: "0.0.0.0", host: "0.0.0.0", auth: { mode: "token", token: "t1" } },
    },
    change: { gatewayAccessMode: "127.0.0.1" },
    expected: [
      ["gateway.bind", "loopback"],
      ["gateway.customBindHost", undefined],
      ["gateway.host", undefined],
      ["gateway.mode", "local"],
      ["gateway.auth", { mode: "token", token: "t1" }],
    ],
    token: "t1",
  },
  {
    name: "a cleared token in local mode removes the auth that held only it",
    config: { gateway: { auth: { mode: "token", token: "t1" } } },
    change: { gatewayToken: "  " },
    expected: [["gateway.auth", undefined]],
    token: "",
  },
  {
    name: "a cleared token keeps the auth's other keys",
    config: { gateway: { auth: { mode: "token", token: "t1", rateLimit: { max: 5 } } } },
    change: { gatewayToken: "" },
    expected: [["gateway.auth", { rateLimit: { max: 5 } }]],
  },
  {
    name: "a lan bind loads as LAN and is written back as a custom bind",
    config: { gateway: { bind: "lan", host: "0.0.0.0", auth: { mode: "token", token: "t1" } } },
    expected: [
      ["gateway.bind", "custom"],
      ["gateway.customBindHost", "0.0.0.0"],
      ["gateway.host", undefined],
    ],
  },
  {
    name: "loop detection on moves extraBody to extra_body and adds the penalties",
    config: { agents: { defaults: { params: { extraBody: { top_k: 3 }, temperature: 1 } } } },
    change: { loopDetectionEnabled: true },
    expected: [
      [
        "agents.defaults.params",
        { temperature: 1, extra_body: { top_k: 3, frequency_penalty: 0.5, presence_penalty: 0.3 } },
      ],
      ["tools.loopDetection.enabled", true],
    ],
  },
  {
    name: "loop detection off removes only the two penalties",
    config: {
      agents: { defaults: { params: { extra_body: { top_k: 3, frequency_penalty: 0.5, presence_penalty: 0.3 } } } },
      tools: { loopDetection: { enabled: true, warningThreshold: 8 } },
    },
    change: { loopDetectionEnabled: false },
    expected: [
      ["agents.defaults.params", { extra_body: { top_k: 3 } }],
      ["tools.loopDetection", { enabled: false, warningThreshold: 8 }],
    ],
  },
  {
    name: "outbound network off removes web search and fetch entirely",
    config: { tools: { web: { search: { enabled: true, provider: "brave" }, fetch: { enabled: true } } } },
    change: { outboundNetworkEnabled: false },
    expected: [["tools.web", undefined]],
  },
  {
    name: "outbound network on fetches and keeps search off, adding no provider of its own",
    config: { tools: { web: { search: { provider: "brave", maxResults: 5 }, fetch: { maxChars: 9 } } } },
    change: { outboundNetworkEnabled: true },
    expected: [
      [
        "tools.web",
        { search: { enabled: false, provider: "brave", maxResults: 5 }, fetch: { enabled: true, maxChars: 9 } },
      ],
    ],
  },
  {
    name: "outbound network on without web settings writes no search provider",
    config: {},
    change: { outboundNetworkEnabled: true },
    expected: [
      ["tools.web", { search: { enabled: false }, fetch: { enabled: true } }],
      ["tools.profile", "coding"],
    ],
  },
  {
    name: "with every tool switch off and no tools key, tools stays absent",
    config: { gateway: {} },
    expected: [["tools", undefined]],
  },
  {
    name: "an existing tools key is rewritten with profile, allow list, exec and loop detection",
    config: { tools: { allow: ["browser", "my-tool", 7, "my-tool"], exec: { security: "ask" } } },
    expected: [
      ["tools.profile", "coding"],
      ["tools.allow", [...BASE_ALLOW, "my-tool"]],
      ["tools.exec", { security: "full", host: "gateway", ask: "on-miss" }],
      ["tools.loopDetection", { enabled: false }],
    ],
  },
  {
    name: "writing files sets apply-patch with its workspace limit; off removes both",
    config: { tools: { exec: { applyPatch: { enabled: true, workspaceOnly: true, extra: 1 } } } },
    change: { writeFilesEnabled: false },
    expected: [["tools.exec.applyPatch", { extra: 1 }]],
  },
];

describe("the merge of the settings into the configuration", () => {
  test.each(mergeCases)("$name", ({ config, change, expected, token }) => {
    const merged = mergeSettings(config, groupsOf(config, change), "linux", () => TOKEN);
    for (const [path, value] of expected) expect([path, valueAt(merged.document, path)]).toEqual([path, value]);
    if (token !== undefined) expect(merged.token).toBe(token);
  });

  test("the groups write the workspace, time zone, keep-awake and lock list under their keys", () => {
    const config = {
      agents: { defaults: { workspace: "C:/Users/u/ws", userTimezone: " UTC " } },
      meta: { manager: { fileLocks: { enabled: false, other: 1 }, skills: { hiddenSkillIds: ["x"] } } },
    };
    const groups = groupsOf(config);
    expect(groups.general).toEqual({ timezone: " UTC ", workspace: "C:/Users/u/ws" });
    const withLock = addLockPaths(
      { ...groups.fileLock, enabled: true },
      ["/a/b.md", "AGENTS.md", "\\a\\b.md"],
      "linux",
    );
    const { document } = mergeSettings(
      config,
      { ...groups, behaviour: { ...groups.behaviour, preventSleepEnabled: true }, fileLock: withLock },
      "windows",
    );
    expect(valueAt(document, "agents.defaults")).toEqual({ workspace: "C:\\Users\\u\\ws", userTimezone: "UTC" });
    expect(valueAt(document, "meta.manager")).toEqual({
      fileLocks: { enabled: true, other: 1, protectedPaths: ["/a/b.md"] },
      preventSleep: { enabled: true },
      skills: { hiddenSkillIds: ["x"] },
    });
  });

  test("a configuration with exec security ask loads as full; the default workspace lies in the state folder", () => {
    const groups = groupsOf({ tools: { exec: { security: "ask" } } });
    expect(groups.security.execSecurity).toBe("full");
    expect(groups.general.workspace).toBe("/home/u/.openclaw/workspace");
  });

  test("the generated token changes only the gateway's auth", () => {
    const config = { gateway: { port: 1, auth: { rateLimit: 1 } }, tools: { a: 1 } };
    expect(tokenDocument(config, TOKEN)).toEqual({
      gateway: { port: 1, mode: "local", auth: { rateLimit: 1, mode: "token", token: TOKEN } },
      tools: { a: 1 },
    });
  });
});

function gate(): { opened: Promise<void>; open: () => void } {
  let open = () => undefined as void;
  const opened = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { opened, open };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("the save queue", () => {
  // Each case: how the queued writes end; every write runs, one at a time, in order.
  test.each([
    { outcomes: ["ok", "ok"] },
    { outcomes: ["fail", "ok"] },
    { outcomes: ["ok", "fail", "ok"] },
    { outcomes: ["fail", "fail"] },
  ])("writes ending $outcomes run one after the other and each caller gets its own result", async ({ outcomes }) => {
    const enqueue = createSaveQueue();
    const events: string[] = [];
    const gates = outcomes.map(() => gate());
    const results = outcomes.map((outcome, index) =>
      enqueue(async () => {
        events.push(`start ${index}`);
        await gates[index].opened;
        events.push(`end ${index}`);
        if (outcome === "fail") throw `failed ${index}`;
        return `done ${index}`;
      }).then(
        (value) => value,
        (error: unknown) => `rejected: ${String(error)}`,
      ),
    );
    // Each write may end only once the test opens its gate; the next has not started before.
    for (const [index, waiting] of gates.entries()) {
      await settle();
      expect(events.at(-1)).toBe(`start ${index}`);
      waiting.open();
    }
    const settled = await Promise.all(results);
    expect(events).toEqual(outcomes.flatMap((_, index) => [`start ${index}`, `end ${index}`]));
    expect(settled).toEqual(
      outcomes.map((outcome, index) => (outcome === "fail" ? `rejected: failed ${index}` : `done ${index}`)),
    );
  });
});
