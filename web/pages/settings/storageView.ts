// What the storage section shows of the back end's overviews: the two lists,
// the sizes, counts and times in words, and the confirmation texts.

import type { StorageCleanupItem, StorageCleanupOverview } from "../../lib/types";

const UNITS = ["B", "KB", "MB", "GB", "TB"];
const DAY_MS = 86_400_000;

export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value < 10 && unit > 0 ? 1 : 0;
  return `${value.toFixed(digits)} ${UNITS[unit]}`;
}

export function formatEntryCount(count: number): string {
  return `${Math.max(count, 0)} 项`;
}

export function formatRecency(ms: number | null | undefined, now: number = Date.now()): string {
  if (!ms) return "最近更新时间未知";
  const days = Math.floor(Math.max(now - ms, 0) / DAY_MS);
  return days === 0 ? "最近 1 天内有更新" : `最近 ${days} 天前更新`;
}

export function formatMediaTime(ms: number | null | undefined): string {
  if (!ms) return "时间未知";
  return new Date(ms).toLocaleString("zh-CN", { hour12: false });
}

export function formatExtension(extension: string): string {
  return extension ? extension.toUpperCase() : "无扩展名";
}

export function fileManagerName(os: string): string {
  if (os === "windows") return "资源管理器";
  if (os === "macos") return "访达";
  return "文件管理器";
}

const bySizeDesc = (a: StorageCleanupItem, b: StorageCleanupItem) => b.sizeBytes - a.sizeBytes;

/** The items one may clean here (with something in them), largest first. */
export function clearableItems(overview: StorageCleanupOverview | null): StorageCleanupItem[] {
  return (overview?.items ?? []).filter((item) => item.canClear && item.sizeBytes > 0).sort(bySizeDesc);
}

/** The items only shown, largest first. */
export function overviewItems(overview: StorageCleanupOverview | null): StorageCleanupItem[] {
  return (overview?.items ?? []).filter((item) => !item.canClear).sort(bySizeDesc);
}

/** A confirmation's question and what follows it, line breaks kept. */
export interface ConfirmText {
  title: string;
  body: string;
}

export function confirmCleanText(item: StorageCleanupItem): ConfirmText {
  return {
    title: `确定要清理“${item.title}”吗？`,
    body: `将处理路径：${item.path}\n\n这个操作不会删除配置、技能、工作空间和记忆数据。`,
  };
}

export function confirmCleanAllText(count: number, reclaimable: number): ConfirmText {
  return {
    title: "确定要一键清理全部安全项吗？",
    body: `将清理 ${count} 类内容，预计回收 ${formatSize(reclaimable)}。\n\n不会删除配置、技能、工作空间和记忆数据。`,
  };
}

export function confirmDeleteMediaText(count: number, bytes: number): ConfirmText {
  return {
    title: `确定要删除选中的 ${count} 个媒体文件吗？`,
    body: `预计释放 ${formatSize(bytes)}。\n\n这个操作不可撤销。`,
  };
}

export const CLEAN_ADVICE = "，建议回到仪表盘点一次“重启”让运行态更干净。";
export const MEDIA_DELETE_NOTE = "。媒体文件不会参与一键清理，后续仍需手动选择。";

/** The success line of a clean: the done text, the advice, and the answers. */
export function cleanDoneText(done: string, answers: readonly string[]): string {
  return `${done}${CLEAN_ADVICE}${answers.length > 0 ? ` ${answers.join("；")}` : ""}`;
}
