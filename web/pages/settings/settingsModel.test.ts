import { describe, expect, test } from "vitest";
import type { SystemInfo } from "../../lib/types";
import { createSaveQueue } from "./saveQueue";
import {
  addLockPaths,
  changeBetween,
  groupsFromConfig,
  mergeSettings,
  refusalOf,
  type SecuritySettings,
  type SettingsGroups,
  timezoneOptions,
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

function groupsOf(config: unknown): SettingsGroups {
  return groupsFromConfig(config, info, { autoStartEnabled: false, showAgentsNav: false });
}

/** The page's save after one edit of the loaded picture: only what differs is merged in. */
function saved(config: unknown, edit: (groups: SettingsGroups) => SettingsGroups, drawToken = () => TOKEN) {
  const loaded = groupsOf(config);
  return mergeSettings(config, changeBetween(loaded, edit(loaded)), "linux", drawToken);
}

const withSecurity = (change: Partial<SecuritySettings>) => (groups: SettingsGroups) => ({
  ...groups,
  security: { ...groups.security, ...change },
});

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

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The dotted paths of the values in which two documents differ (a list counts as one value). */
function differences(before: unknown, after: unknown, path = ""): string[] {
  if (before === undefined && isPlainObject(after)) before = {};
  if (after === undefined && isPlainObject(before)) after = {};
  if (isPlainObject(before) && isPlainObject(after)) {
    const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
    return [...keys].flatMap((key) => differences(before[key], after[key], path ? `${path}.${key}` : key));
  }
  return JSON.stringify(before) === JSON.stringify(after) ? [] : [path];
}

// Configurations as users write them: restricted or missing tool lists, the
// 2026.9 exec mode, Tailscale, passwords and `${ENV}` references, keys the page
// does not model.
const richConfigs: Array<{ name: string; config: Record<string, unknown> }> = [
  {
    name: "a restricted tool list",
    config: {
      tools: {
        profile: "minimal",
        allow: ["exec", "process", "read", "write"],
        deny: ["browser"],
        exec: { security: "allowlist", ask: "always", safeBins: ["jq"] },
        web: { search: { provider: "brave", apiKey: "${BRAVE_API_KEY}" } },
      },
      agents: {
        defaults: { model: { primary: "openai/gpt-5.4" }, thinkingDefault: "high" },
        list: [{ id: "main", tools: { allow: ["read"] } }],
      },
      gateway: { mode: "local", port: 19001, bind: "loopback", auth: { mode: "token", token: "${GW_TOKEN}" } },
      channels: { telegram: { enabled: false, botToken: "${TG_TOKEN}" } },
      plugins: { allow: ["telegram"] },
    },
  },
  {
    name: "a hardened file without a tool list",
    config: {
      tools: { profile: "messaging", exec: { security: "deny", ask: "off" }, loopDetection: { enabled: true } },
      agents: {
        defaults: {
          userTimezone: "Europe/Berlin",
          workspace: "~/agents",
          params: { extra_body: { top_k: 3, frequency_penalty: 0.5, presence_penalty: 0.3 } },
        },
        entries: { main: { default: true }, helper: { model: "anthropic/claude-sonnet-4-5" } },
      },
      gateway: { mode: "local", auth: { mode: "password", password: "${GATEWAY_PASSWORD}" } },
      meta: { lastTouchedVersion: "2026.5.7", manager: { preventSleep: { enabled: true } } },
    },
  },
  {
    name: "the exec mode of 2026.9",
    config: {
      tools: { exec: { mode: "ask", host: "sandbox" }, web: { fetch: { enabled: false, maxChars: 5000 } } },
      gateway: { bind: "custom", customBindHost: "192.168.1.5", auth: { password: "hunter2" } },
      session: { dmScope: "per-channel-peer" },
    },
  },
  {
    name: "Tailscale serve with a trusted proxy",
    config: {
      gateway: {
        mode: "local",
        bind: "loopback",
        tailscale: { mode: "serve", resetOnExit: true },
        auth: { mode: "trusted-proxy", trustedProxy: { userHeader: "x-user" } },
      },
      tools: { exec: { applyPatch: { enabled: false, workspaceOnly: false } } },
      meta: { manager: { fileLocks: { enabled: true, protectedPaths: ["/a\\b.md", "/a/b.md"] } } },
    },
  },
  { name: "an empty file", config: {} },
];

// One edit each, and the keys it may write; everything else stays as loaded.
const oneFieldEdits: Array<{
  name: string;
  edit: (groups: SettingsGroups) => SettingsGroups;
  writes: string[];
}> = [
  {
    name: "time zone",
    edit: (groups) => ({ ...groups, general: { ...groups.general, timezone: "America/New_York" } }),
    writes: ["agents.defaults.userTimezone"],
  },
  {
    name: "workspace",
    edit: (groups) => ({ ...groups, general: { ...groups.general, workspace: " /srv/work " } }),
    writes: ["agents.defaults.workspace"],
  },
  {
    name: "keep-awake",
    edit: (groups) => ({
      ...groups,
      behaviour: { ...groups.behaviour, preventSleepEnabled: !groups.behaviour.preventSleepEnabled },
    }),
    writes: ["meta.manager.preventSleep.enabled"],
  },
  {
    name: "file lock",
    edit: (groups) => ({ ...groups, fileLock: { ...groups.fileLock, enabled: !groups.fileLock.enabled } }),
    writes: ["meta.manager.fileLocks.enabled"],
  },
  {
    name: "write files",
    edit: (groups) => withSecurity({ writeFilesEnabled: !groups.security.writeFilesEnabled })(groups),
    writes: ["tools.exec.applyPatch.enabled"],
  },
  {
    name: "apply_patch workspace limit",
    edit: (groups) => withSecurity({ applyPatchWorkspaceOnly: !groups.security.applyPatchWorkspaceOnly })(groups),
    writes: ["tools.exec.applyPatch.workspaceOnly"],
  },
  {
    name: "outbound network",
    edit: (groups) => withSecurity({ outboundNetworkEnabled: !groups.security.outboundNetworkEnabled })(groups),
    writes: ["tools.web.fetch.enabled", "tools.web.search.enabled"],
  },
  {
    name: "loop detection",
    edit: (groups) => withSecurity({ loopDetectionEnabled: !groups.security.loopDetectionEnabled })(groups),
    writes: ["tools.loopDetection.enabled", "agents.defaults.params"],
  },
  {
    name: "approval level",
    edit: (groups) =>
      withSecurity({ execSecurity: groups.security.execSecurity === "full" ? "allowlist" : "full" })(groups),
    writes: ["tools.exec.security", "tools.exec.mode", "tools.exec.host", "tools.exec.ask"],
  },
  {
    name: "LAN access",
    edit: (groups) =>
      withSecurity({ gatewayAccessMode: groups.security.gatewayAccessMode === "0.0.0.0" ? "127.0.0.1" : "0.0.0.0" })(
        groups,
      ),
    writes: ["gateway.bind", "gateway.customBindHost", "gateway.host", "gateway.mode", "gateway.auth"],
  },
  {
    name: "access token",
    edit: withSecurity({ gatewayToken: "typed-token" }),
    writes: ["gateway.auth.mode", "gateway.auth.token", "gateway.mode"],
  },
];

const within = (path: string, allowed: string[]) =>
  allowed.some((prefix) => path === prefix || path.startsWith(`${prefix}.`));

describe("a save writes only what the user changed", () => {
  test.each(richConfigs)("$name: a save without an edit gives back the loaded document", ({ config }) => {
    const loaded = groupsOf(config);
    const change = changeBetween(loaded, groupsOf(structuredClone(config)));
    expect(change).toEqual({});
    expect(mergeSettings(config, change, "linux", () => TOKEN)).toEqual({ document: config, token: null });
  });

  const cases = richConfigs.flatMap(({ name, config }) =>
    oneFieldEdits.map((edit) => ({ ...edit, name: `${name}: ${edit.name}`, config })),
  );
  test.each(cases)("$name changes that field alone", ({ config, edit, writes }) => {
    const before = structuredClone(config);
    const loaded = groupsOf(config);
    const wanted = edit(loaded);
    let merged;
    try {
      merged = saved(config, edit);
    } catch (refusal) {
      // Only LAN access under Tailscale is refused, before anything is written.
      expect(String(refusal)).toContain("Tailscale serve");
      expect(config).toEqual(before);
      return;
    }
    expect(config).toEqual(before);
    for (const path of differences(config, merged.document)) expect([path, within(path, writes)]).toEqual([path, true]);
    // Read back, the page shows the edit and every other field as it was.
    const reread = groupsOf(merged.document);
    const drawn = merged.token ? { gatewayToken: merged.token } : {};
    expect(reread).toEqual({
      ...wanted,
      general: { ...wanted.general, workspace: wanted.general.workspace.trim() },
      security: { ...wanted.security, ...drawn },
    });
  });
});

// Each case: the configuration loaded, the change made on the page, and what
// the saved document holds at some paths (undefined: the key is absent).
const mergeCases: Array<{
  name: string;
  config: Record<string, unknown>;
  change: Partial<SecuritySettings>;
  expected: Array<[string, unknown]>;
  token?: string | null;
}> = [
  {
    name: "LAN on a gateway without a credential draws a token and binds to every interface",
    config: { gateway: { mode: "local", bind: "loopback", auth: { mode: "none" } } },
    change: { gatewayAccessMode: "0.0.0.0" },
    expected: [
      ["gateway.bind", "custom"],
      ["gateway.customBindHost", "0.0.0.0"],
      ["gateway.auth", { mode: "token", token: TOKEN }],
    ],
    token: TOKEN,
  },
  {
    name: "LAN on a password gateway keeps the password and draws nothing",
    config: { gateway: { bind: "loopback", auth: { mode: "password", password: "${GW_PASSWORD}" } } },
    change: { gatewayAccessMode: "0.0.0.0" },
    expected: [
      ["gateway.bind", "custom"],
      ["gateway.auth", { mode: "password", password: "${GW_PASSWORD}" }],
    ],
    token: null,
  },
  {
    name: "LAN keeps a password mode whose password comes from the environment",
    config: { gateway: { auth: { mode: "password" } } },
    change: { gatewayAccessMode: "0.0.0.0" },
    expected: [["gateway.auth", { mode: "password" }]],
    token: null,
  },
  {
    name: "LAN keeps a token stored without a mode and one given as a secret reference",
    config: { gateway: { auth: { token: { source: "env", provider: "default", id: "GW_TOKEN" } } } },
    change: { gatewayAccessMode: "0.0.0.0" },
    expected: [["gateway.auth", { token: { source: "env", provider: "default", id: "GW_TOKEN" } }]],
    token: null,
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
    token: null,
  },
  {
    name: "a cleared token in local mode removes the auth that held only it",
    config: { gateway: { auth: { mode: "token", token: "t1" } } },
    change: { gatewayToken: "  " },
    expected: [["gateway.auth", undefined]],
  },
  {
    name: "a cleared token while open to the network is replaced by a new one",
    config: { gateway: { bind: "custom", customBindHost: "0.0.0.0", auth: { mode: "token", token: "t1" } } },
    change: { gatewayToken: "" },
    expected: [
      ["gateway.auth", { mode: "token", token: TOKEN }],
      ["gateway.bind", "custom"],
    ],
    token: TOKEN,
  },
  {
    name: "a cleared token keeps the auth's other keys",
    config: { gateway: { auth: { mode: "token", token: "t1", rateLimit: { max: 5 } } } },
    change: { gatewayToken: "" },
    expected: [["gateway.auth", { rateLimit: { max: 5 } }]],
  },
  {
    name: "a lan bind is written back as a custom bind once the access mode is chosen again",
    config: { gateway: { bind: "lan", host: "0.0.0.0", auth: { mode: "token", token: "t1" } } },
    change: { gatewayAccessMode: "127.0.0.1" },
    expected: [
      ["gateway.bind", "loopback"],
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
      ["tools", { loopDetection: { enabled: true } }],
    ],
  },
  {
    name: "loop detection off removes only the two penalties",
    config: {
      agents: { defaults: { params: { extra_body: { top_k: 3, frequency_penalty: 0.5, presence_penalty: 0.3 } } } },
      tools: { loopDetection: { enabled: true } },
    },
    change: { loopDetectionEnabled: false },
    expected: [
      ["agents.defaults.params", { extra_body: { top_k: 3 } }],
      ["tools.loopDetection", { enabled: false }],
    ],
  },
  {
    name: "outbound network off switches fetch and search off and keeps their settings",
    config: { tools: { web: { search: { enabled: true, provider: "brave" }, fetch: { maxChars: 9 } } } },
    change: { outboundNetworkEnabled: false },
    expected: [
      ["tools.web", { search: { enabled: false, provider: "brave" }, fetch: { enabled: false, maxChars: 9 } }],
    ],
  },
  {
    name: "outbound network on switches fetch on and leaves search as the user set it",
    config: { tools: { web: { search: { enabled: false, provider: "brave" }, fetch: { enabled: false } } } },
    change: { outboundNetworkEnabled: true },
    expected: [["tools.web", { search: { enabled: false, provider: "brave" }, fetch: { enabled: true } }]],
  },
  {
    name: "writing files off switches apply_patch off and keeps its other settings",
    config: { tools: { exec: { applyPatch: { workspaceOnly: false, allowModels: ["gpt-5.4"] } } } },
    change: { writeFilesEnabled: false },
    expected: [["tools.exec.applyPatch", { enabled: false, workspaceOnly: false, allowModels: ["gpt-5.4"] }]],
  },
  {
    name: "an approval level in the legacy form fixes host and ask only where they are not set",
    config: { tools: { allow: ["exec"], exec: { ask: "always" } } },
    change: { execSecurity: "allowlist" },
    expected: [["tools", { allow: ["exec"], exec: { ask: "always", security: "allowlist", host: "gateway" } }]],
  },
  {
    name: "an approval level beside a 2026.9 mode goes into the mode, never beside it",
    config: { tools: { exec: { mode: "full", host: "node" } } },
    change: { execSecurity: "allowlist" },
    expected: [["tools.exec", { mode: "allowlist", host: "node" }]],
  },
  {
    name: "full beside an asking mode is the full mode",
    config: { tools: { exec: { mode: "auto" } } },
    change: { execSecurity: "full" },
    expected: [["tools.exec", { mode: "full", host: "gateway" }]],
  },
];

describe("the merge of one change into the configuration", () => {
  test.each(mergeCases)("$name", ({ config, change, expected, token }) => {
    const merged = saved(config, withSecurity(change));
    for (const [path, value] of expected) expect([path, valueAt(merged.document, path)]).toEqual([path, value]);
    if (token !== undefined) expect(merged.token).toBe(token);
  });

  test.each(["serve", "funnel"])("LAN access under Tailscale %s is refused with the reason", (mode) => {
    const config = { gateway: { bind: "loopback", tailscale: { mode } } };
    expect(() => saved(config, withSecurity({ gatewayAccessMode: "0.0.0.0" }))).toThrow(
      `当前配置通过 Tailscale ${mode} 对外提供 Gateway`,
    );
    // Back to this computer stays possible.
    expect(refusalOf(config, { security: { gatewayAccessMode: "127.0.0.1" } })).toBeNull();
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
    const next = {
      ...groups,
      general: { timezone: "UTC", workspace: "D:/ws" },
      behaviour: { ...groups.behaviour, preventSleepEnabled: true },
      fileLock: withLock,
    };
    const { document } = mergeSettings(config, changeBetween(groups, next), "windows");
    expect(valueAt(document, "agents.defaults")).toEqual({ workspace: "D:\\ws", userTimezone: "UTC" });
    expect(valueAt(document, "meta.manager")).toEqual({
      fileLocks: { enabled: true, other: 1, protectedPaths: ["/a/b.md"] },
      preventSleep: { enabled: true },
      skills: { hiddenSkillIds: ["x"] },
    });
  });

  test("what the page shows for keys left unset is what OpenClaw does without them", () => {
    const groups = groupsOf({ tools: { exec: { security: "ask" } } });
    expect(groups.security).toMatchObject({
      execSecurity: "full",
      writeFilesEnabled: true,
      outboundNetworkEnabled: true,
      loopDetectionEnabled: false,
      applyPatchWorkspaceOnly: true,
    });
    expect(groups.general).toEqual({
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      workspace: "/home/u/.openclaw/workspace",
    });
    expect(groupsOf({ tools: { exec: { mode: "ask", security: "full" } } }).security.execSecurity).toBe("allowlist");
    expect(groupsOf({ gateway: { auth: { token: "t1" } } }).security.gatewayToken).toBe("t1");
    expect(groupsOf({ gateway: { auth: { token: "t1", password: "p" } } }).security.gatewayToken).toBe("");
  });

  test("a zone the list does not name is offered first, so the drop-down shows it", () => {
    expect(timezoneOptions("Europe/Berlin")[0]).toEqual({ value: "Europe/Berlin", label: "Europe/Berlin" });
    expect(timezoneOptions("UTC").map((zone) => zone.value)).not.toContain("Europe/Berlin");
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
