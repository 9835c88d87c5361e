// The aggregated view over the front end's log store: filtering, the texts of
// a row, its copy and the export file.

import type { LogEntry, LogLevel, LogSource } from "../../../lib/logStore";

export type LevelFilter = "all" | LogLevel;

export interface RuntimeFilter {
  level: LevelFilter;
  module: string; // "all" or a module name
  keyword: string; // the applied keyword
}

export const LEVEL_OPTIONS: Array<{ value: LevelFilter; label: string }> = [
  { value: "all", label: "所有级别" },
  { value: "debug", label: "调试" },
  { value: "info", label: "信息" },
  { value: "warn", label: "警告" },
  { value: "error", label: "错误" },
];

const SOURCE_CHIPS: Partial<Record<LogSource, string>> = {
  frontend: "前端",
  installer: "安装",
  service: "服务",
  terminal: "终端",
};

export function sourceChip(source: LogSource): string {
  return SOURCE_CHIPS[source] ?? "运行";
}

const two = (n: number) => String(n).padStart(2, "0");

export function clockTime(time: Date): string {
  return `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}`;
}

export function levelLabel(entry: LogEntry): string {
  return entry.level === "info" && entry.message.includes("HTTP gateway") ? "OK" : entry.level.toUpperCase();
}

export function serializeArgs(args: readonly unknown[]): string {
  try {
    return args.map((arg) => (typeof arg === "object" ? JSON.stringify(arg, null, 2) : String(arg))).join(" ");
  } catch {
    return "无法序列化的参数";
  }
}

/** Modules in the order they first appear. */
export function moduleOptions(entries: readonly LogEntry[]): string[] {
  return [...new Set(entries.map((entry) => entry.module))];
}

export function isFiltered(filter: RuntimeFilter): boolean {
  return filter.level !== "all" || filter.module !== "all" || filter.keyword.trim() !== "";
}

export function filterEntries(entries: readonly LogEntry[], filter: RuntimeFilter): LogEntry[] {
  const keyword = filter.keyword.trim().toLowerCase();
  return entries.filter((entry) => {
    if (filter.level !== "all" && entry.level !== filter.level) return false;
    if (filter.module !== "all" && entry.module !== filter.module) return false;
    if (!keyword) return true;
    return `${entry.module} ${entry.message} ${serializeArgs(entry.args)}`.toLowerCase().includes(keyword);
  });
}

/** The message with its arguments, as a row shows it. */
export function messageText(entry: LogEntry): string {
  return entry.args.length > 0 ? `${entry.message} ${serializeArgs(entry.args)}` : entry.message;
}

export function copyText(entry: LogEntry): string {
  const head = `[${clockTime(entry.timestamp)}] [${entry.level.toUpperCase()}] [${sourceChip(entry.source)}] [${entry.module}]`;
  return `${head} ${messageText(entry)}`;
}

function compactArgs(args: readonly unknown[]): string {
  try {
    return JSON.stringify(args);
  } catch {
    return "无法序列化的参数";
  }
}

/** One line per entry: "[HH:MM:SS] [LEVEL] [module] message", then the arguments as compact JSON. */
export function exportText(entries: readonly LogEntry[]): string {
  return entries
    .map((entry) => {
      const line = `[${clockTime(entry.timestamp)}] [${entry.level.toUpperCase()}] [${entry.module}] ${entry.message}`;
      return entry.args.length > 0 ? `${line} ${compactArgs(entry.args)}` : line;
    })
    .join("\n");
}

export function exportFileName(date: string): string {
  return `quenlow-logs-${date}.txt`;
}
