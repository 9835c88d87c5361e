import { Download, Loader2, X } from "lucide-react";
import type { ClientUpdateCheck } from "../lib/types";

/** An update's identity: version, build hash and package name; none without an update. */
export function updateKey(update: ClientUpdateCheck | null): string | null {
  if (!update?.update_available) return null;
  return [update.latest_version ?? "", update.latest_build_hash ?? "", update.package?.name ?? ""].join("::");
}

export function updateHeadline(update: ClientUpdateCheck): string {
  if (update.same_version_build_update) {
    return `检测到当前版本 ${update.latest_version || update.current_version} 的新构建，是否更新？`;
  }
  return `检测到客户端新版本 ${update.latest_version || "最新版本"}，当前版本 ${update.current_version}，是否更新？`;
}

export interface UpdateBannerProps {
  update: ClientUpdateCheck;
  downloading: boolean;
  downloadMessage: string | null;
  downloadPath: string | null;
  onDownload: () => void;
  onDismiss: () => void;
}

export function UpdateBanner({
  update,
  downloading,
  downloadMessage,
  downloadPath,
  onDownload,
  onDismiss,
}: UpdateBannerProps) {
  return (
    <div className="flex items-start gap-4 border-b border-accent/30 bg-accent/10 px-6 py-3 text-sm text-[var(--text-primary)]">
      <div className="min-w-0 flex-1 space-y-0.5">
        <div className="font-medium">{updateHeadline(update)}</div>
        <div className="text-xs text-[var(--text-secondary)]">
          下载完成后请退出应用，自行卸载当前版本，再安装最新版。
        </div>
        {downloadMessage && (
          <div className="break-all text-xs text-[var(--text-secondary)]">
            {downloadMessage}
            {downloadPath ? `：${downloadPath}` : ""}
          </div>
        )}
      </div>
      <button
        type="button"
        disabled={downloading}
        onClick={onDownload}
        className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover"
      >
        {downloading ? <Loader2 size={15} className="animate-spin" /> : <Download size={15} />}
        {downloading ? "下载中..." : "下载最新版"}
      </button>
      <button
        type="button"
        title="稍后处理"
        onClick={onDismiss}
        className="shrink-0 rounded-md p-1.5 text-[var(--text-secondary)] hover:bg-[var(--bg-elevated)]"
      >
        <X size={16} />
      </button>
    </div>
  );
}
