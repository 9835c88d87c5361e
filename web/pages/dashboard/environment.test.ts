import { expect, test } from "vitest";
import type { SystemInfo } from "../../lib/types";
import { checkMemoryPluginConfig, nodeState, openclawLines, systemTiles } from "./environment";

test.each<[string, unknown, string | null]>([
  ["memory-core allowed, slot free", { plugins: { allow: ["memory-core"], slots: { memory: "memory-core" } } }, null],
  [
    'slot " None " and core missing: the slot wins',
    { plugins: { allow: ["feishu"], slots: { memory: " None " } } },
    "Memory 插槽当前已被禁用。",
  ],
  [
    "slot none and the old id",
    { plugins: { allow: ["memory", "memory-core"], slots: { memory: "none" } } },
    "Memory 插槽已禁用，且仍保留旧的 memory 插件标识。",
  ],
  [
    "the old id beside the core",
    { plugins: { allow: ["memory", "memory-core"] } },
    "检测到旧的 memory 插件标识，建议迁移到 memory-core。",
  ],
  ["no plugins at all: every bundled plug-in loads", {}, null],
  ["an empty allow list: every bundled plug-in loads", { plugins: { allow: [] } }, null],
  ["a document that is not an object", "text", null],
  [
    "an allow list that names other plug-ins",
    { plugins: { allow: ["openai", "feishu"] } },
    "Memory 插件未完整启用，建议补齐 memory-core。",
  ],
  [
    "non-text entries are skipped",
    { plugins: { allow: [{ id: "memory-core" }, 7] } },
    "Memory 插件未完整启用，建议补齐 memory-core。",
  ],
])("memory plug-in finding: %s", (_case, config, message) => {
  expect(checkMemoryPluginConfig(config)?.message ?? null).toBe(message);
});

test("row states read as the card shows them", () => {
  expect(nodeState(null).text).toBe("⚠ 未安装");
  const base = {
    node_installed: true,
    node_version: "v24.24.0",
    node_version_ok: true,
    openclaw_installed: true,
    openclaw_version: null,
    config_dir_exists: true,
    ready: true,
    os: "linux",
  };
  expect(nodeState(base)).toEqual({ ok: true, text: "✓ v24.24.0" });
  const check = {
    update_available: false,
    action_kind: null,
    current_version: "2026.5.7",
    latest_version: "2026.5.7",
    error: null,
  };
  expect(openclawLines({ env: base, check, checkingUpdate: false, checkingConfig: true, prompt: null })).toEqual([
    "当前：2026.5.7",
    "最新：2026.5.7（已是最新）",
    "配置：检查中...",
  ]);
  expect(openclawLines({ env: base, check: null, checkingUpdate: false, checkingConfig: false, prompt: null })).toEqual(
    ["当前：已安装（版本未知）", "最新：未获取到版本信息"],
  );
});

test("system tiles name the platform and fall back to dashes", () => {
  const info: SystemInfo = {
    os: "linux",
    os_version: "Debian 12",
    arch: "x86_64",
    openclaw_installed: true,
    openclaw_version: "",
    node_version: null,
    config_dir: "/home/u/.openclaw",
  };
  expect(systemTiles(info).map((tile) => tile.value)).toEqual([
    "Linux Debian 12 (x86_64)",
    "已安装",
    "--",
    "/home/u/.openclaw",
  ]);
  expect(systemTiles(null).map((tile) => tile.value)).toEqual(["--", "--", "--", "--"]);
});
