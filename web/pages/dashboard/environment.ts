// What the environment card reads from the back end's answers: the memory
// plug-in finding of a configuration document, the verb of an offered update,
// and the texts of its two rows and four tiles.

import type { EnvironmentStatus, OpenClawUpdateCheck, SystemInfo } from "../../lib/types";

export interface MemoryPrompt {
  key: "memory";
  message: string;
  repairLabel: "修复配置";
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** A prompt when OpenClaw cannot use the memory plug-in as configured; none when it can. */
export function checkMemoryPluginConfig(config: unknown): MemoryPrompt | null {
  const plugins = isObject(config) && isObject(config.plugins) ? config.plugins : {};
  // OpenClaw restricts the plug-ins to the allow list only when it names at least one;
  // missing or empty, it lets every bundled plug-in load, memory-core among them.
  const restrictive = Array.isArray(plugins.allow) && plugins.allow.length > 0;
  const allow = Array.isArray(plugins.allow) ? plugins.allow.filter((id): id is string => typeof id === "string") : [];
  const slot =
    isObject(plugins.slots) && typeof plugins.slots.memory === "string"
      ? plugins.slots.memory.trim().toLowerCase()
      : null;

  const slotDisabled = slot === "none";
  const legacyId = allow.includes("memory");
  const coreMissing = restrictive && !allow.includes("memory-core");
  if (!slotDisabled && !legacyId && !coreMissing) return null;

  let message: string;
  if (slotDisabled && legacyId) message = "Memory 插槽已禁用，且仍保留旧的 memory 插件标识。";
  else if (slotDisabled) message = "Memory 插槽当前已被禁用。";
  else if (legacyId) message = "检测到旧的 memory 插件标识，建议迁移到 memory-core。";
  else message = "Memory 插件未完整启用，建议补齐 memory-core。";
  return { key: "memory", message, repairLabel: "修复配置" };
}

export type UpdateVerb = "更新" | "回退" | "重装";

export function updateVerb(check: OpenClawUpdateCheck | null): UpdateVerb {
  if (check?.action_kind === "rollback") return "回退";
  if (check?.action_kind === "reinstall") return "重装";
  return "更新";
}

export interface RowState {
  ok: boolean;
  text: string;
}

export function nodeUsable(env: EnvironmentStatus | null): boolean {
  return env?.node_installed === true && env.node_version_ok === true;
}

export function nodeState(env: EnvironmentStatus | null): RowState {
  if (nodeUsable(env)) return { ok: true, text: `✓ ${env!.node_version ?? ""}` };
  if (env?.node_version) return { ok: false, text: `⚠ 不兼容 (${env.node_version})` };
  return { ok: false, text: "⚠ 未安装" };
}

export interface OpenClawStateInput {
  env: EnvironmentStatus | null;
  check: OpenClawUpdateCheck | null;
  checkingUpdate: boolean;
  checkingConfig: boolean;
  prompt: MemoryPrompt | null;
}

/** The lines of the OpenClaw row's state while OpenClaw is installed. */
export function openclawLines({ env, check, checkingUpdate, checkingConfig, prompt }: OpenClawStateInput): string[] {
  const lines = [`当前：${env?.openclaw_version || check?.current_version || "已安装（版本未知）"}`];
  if (checkingUpdate) lines.push("最新：检查更新中...");
  else if (check?.latest_version) {
    const suffix = check.update_available ? `（可${updateVerb(check)}）` : "（已是最新）";
    lines.push(`最新：${check.latest_version}${suffix}`);
  } else if (check?.error) lines.push(`最新：获取失败（${check.error}）`);
  else lines.push("最新：未获取到版本信息");
  if (checkingConfig) lines.push("配置：检查中...");
  else if (prompt) lines.push(prompt.message);
  return lines;
}

const PLATFORM_NAMES: Record<string, string> = { macos: "macOS", windows: "Windows", linux: "Linux" };

export interface Tile {
  label: string;
  value: string;
  mono?: boolean;
}

export function systemTiles(info: SystemInfo | null): Tile[] {
  const os = info ? `${PLATFORM_NAMES[info.os] ?? info.os} ${info.os_version} (${info.arch})` : "--";
  // Nothing is said about the install before the facts have come.
  const openclaw = !info ? "--" : info.openclaw_installed ? info.openclaw_version || "已安装" : "未安装";
  return [
    { label: "操作系统", value: os },
    { label: "OpenClaw", value: openclaw },
    { label: "Node.js", value: info?.node_version || "--" },
    { label: "配置目录", value: info?.config_dir || "--", mono: true },
  ];
}
