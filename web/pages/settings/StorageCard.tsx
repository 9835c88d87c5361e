// "存储清理": what the manager's folders hold, the safe items to clean one by
// one or all at once, and the items only shown (media files open a dialog).

import { Eraser, FolderOpen, HardDrive, Loader2, RefreshCw, Sparkles, Trash2, Images } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../frame/Button";
import { Card, CardHeader } from "../../frame/ui/Card";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import type { StorageCleanupItem } from "../../lib/types";
import { formatEntryCount, formatRecency, formatSize } from "./storageView";
import { ALL_SAFE, type StorageState } from "./useStorage";

const smallButton =
  "inline-flex h-8 items-center gap-1.5 rounded-lg border px-3 text-xs transition-colors disabled:cursor-not-allowed disabled:opacity-50";
const plainButton = `${smallButton} border-[var(--border-primary)] text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]`;

function ItemRow({
  item,
  clearable,
  storage,
}: {
  item: StorageCleanupItem;
  clearable: boolean;
  storage: StorageState;
}) {
  const cleaningThis = storage.cleaning === item.id;
  const mediaLoading = storage.mediaOpen && storage.media.loading;
  return (
    <li className="space-y-2 py-4" data-storage-item={item.id}>
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium text-[var(--text-primary)]">{item.title}</span>
        <span className="text-sm font-semibold text-accent" data-testid="storage-size">
          {formatSize(item.sizeBytes)}
        </span>
        <span className="text-xs text-[var(--text-tertiary)]">{formatEntryCount(item.entryCount)}</span>
        {clearable && item.recommended && (
          <span className="rounded-full bg-amber-500/10 px-2 py-0.5 text-xs text-amber-600 dark:text-amber-400">
            建议清理
          </span>
        )}
      </div>
      <p className="text-xs leading-5 text-[var(--text-secondary)]">{item.description}</p>
      <p
        className={`text-xs ${item.recommended && clearable ? "text-amber-600 dark:text-amber-400" : "text-[var(--text-tertiary)]"}`}
      >
        {item.recommendation}，{formatRecency(item.lastUpdatedMs)}
      </p>
      <p className="truncate font-mono text-xs text-[var(--text-tertiary)]" title={item.path}>
        {item.path}
      </p>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={plainButton} onClick={() => void storage.openDirectory.run(item.path)}>
          <FolderOpen size={13} />
          打开目录
        </button>
        {clearable && (
          <button
            type="button"
            className={`${smallButton} border-red-200 text-red-600 hover:bg-red-50 dark:border-red-500/30 dark:text-red-400 dark:hover:bg-red-500/10`}
            disabled={storage.cleaning !== null}
            onClick={() => storage.cleanItem(item)}
          >
            {cleaningThis ? <Loader2 size={13} className="animate-spin" /> : <Eraser size={13} />}
            {cleaningThis ? "清理中..." : "立即清理"}
          </button>
        )}
        {item.id === "media-overview" && (
          <button
            type="button"
            className={plainButton}
            disabled={mediaLoading || storage.deleteMedia.busy}
            onClick={storage.openMedia}
          >
            {mediaLoading ? <Loader2 size={13} className="animate-spin" /> : <Images size={13} />}
            查看文件
          </button>
        )}
      </div>
      <Outcome of={storage.openDirectory} when={(path) => path === item.path} compact />
      <Outcome of={storage.clean} when={(_targets, busyId, _done) => busyId === item.id} compact />
    </li>
  );
}

function Group({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="mt-5">
      <h3 className="text-sm font-semibold text-[var(--text-primary)]">{title}</h3>
      <p className="mt-0.5 text-xs text-[var(--text-tertiary)]">{text}</p>
      <ul className="divide-y divide-[var(--border-secondary)]">{children}</ul>
    </div>
  );
}

export function StorageCard({ storage }: { storage: StorageState }) {
  const busy = storage.cleaning !== null;
  const { data: overview, loading, error } = storage.overview;
  // A clean of all items, or of one that it emptied (and that left the list), answers under the head.
  const answersHere = (busyId: string) => busyId === ALL_SAFE || !storage.clearable.some((item) => item.id === busyId);
  return (
    <Card titleId="settings-storage">
      <CardHeader
        id="settings-storage"
        title="存储清理"
        icon={HardDrive}
        description="列出日志、下载缓存和临时文件，觉得卡顿时可以手动清理。"
        actions={
          <div className="flex shrink-0 gap-2">
            <Button
              variant="secondary"
              disabled={loading || busy || storage.clearable.length === 0}
              onClick={storage.cleanAll}
            >
              {storage.cleaning === ALL_SAFE ? <Loader2 size={15} className="animate-spin" /> : <Sparkles size={15} />}
              一键清理安全项
            </Button>
            <Button variant="secondary" disabled={loading || busy} onClick={() => void storage.overview.reload()}>
              <RefreshCw size={15} className={loading ? "animate-spin" : undefined} />
              刷新
            </Button>
          </div>
        }
      />
      {overview && (
        <p className="text-sm text-[var(--text-secondary)]">
          预计可回收空间：
          <span className="font-semibold text-[var(--text-primary)]" data-testid="storage-reclaimable">
            {formatSize(overview.totalReclaimableBytes)}
          </span>
        </p>
      )}
      <div className="mt-3 space-y-2 empty:hidden">
        {error && <Notice tone="error">读取存储信息失败：{error}</Notice>}
        <Outcome of={storage.clean} when={(_targets, busyId, _done) => answersHere(busyId)} testId="storage-result" />
        {loading && !overview && (
          <p className="flex items-center gap-2 text-sm text-[var(--text-tertiary)]">
            <Loader2 size={14} className="animate-spin" />
            正在扫描可清理内容...
          </p>
        )}
      </div>
      {storage.clearable.length > 0 ? (
        <Group title="可清理项" text="按占用大小排序，超过 7 天未更新会优先提示建议清理。">
          {storage.clearable.map((item) => (
            <ItemRow key={item.id} item={item} clearable storage={storage} />
          ))}
        </Group>
      ) : (
        !loading && (
          <p className="mt-4 flex items-center gap-2 text-sm text-[var(--text-tertiary)]">
            <Trash2 size={14} />
            当前没有可清理项。
          </p>
        )
      )}
      {storage.shownOnly.length > 0 && (
        <Group title="占用概览" text="这些目录不会被一键清理，媒体文件支持进入明细后手动删除。">
          {storage.shownOnly.map((item) => (
            <ItemRow key={item.id} item={item} clearable={false} storage={storage} />
          ))}
        </Group>
      )}
    </Card>
  );
}
