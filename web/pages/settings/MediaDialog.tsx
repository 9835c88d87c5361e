// "媒体文件清理": the files below the media folder, picked by row, and the
// deletion of the picked ones.

import { FolderOpen, Loader2, RefreshCw, Trash2 } from "lucide-react";
import { Button } from "../../frame/Button";
import { Modal } from "../../frame/Modal";
import { Outcome } from "../../frame/ui/Outcome";
import { formatExtension, formatMediaTime, formatSize } from "./storageView";
import type { StorageState } from "./useStorage";

export function MediaDialog({ storage }: { storage: StorageState }) {
  const { files, selected } = storage;
  const { data: media, loading, error } = storage.media;
  const deleting = storage.deleteMedia.busy;
  return (
    <Modal
      isOpen={storage.mediaOpen}
      onClose={storage.closeMedia}
      title="媒体文件清理"
      hideCloseButton={deleting}
      panelClassName="max-w-5xl"
      footer={
        <>
          <Outcome of={storage.deleteMedia} compact className="mr-auto self-center" />
          <Button variant="secondary" disabled={deleting} onClick={storage.closeMedia}>
            关闭
          </Button>
          <Button variant="secondary" disabled={loading || deleting} onClick={() => void storage.media.reload()}>
            <RefreshCw size={15} className={loading ? "animate-spin" : undefined} />
            刷新列表
          </Button>
          <Button variant="danger" disabled={deleting || selected.size === 0} onClick={storage.deleteSelected}>
            {deleting ? <Loader2 size={15} className="animate-spin" /> : <Trash2 size={15} />}
            删除选中 ({selected.size})
          </Button>
        </>
      }
    >
      <div className="space-y-4 text-sm">
        <div className="space-y-1 rounded-xl bg-[var(--bg-input)] p-4 text-[var(--text-secondary)] dark:bg-white/5">
          <p className="break-all">
            目录：<span className="font-mono text-[var(--text-primary)]">{media?.rootPath ?? "正在读取..."}</span>
          </p>
          {media && (
            <>
              <p>
                共 {media.fileCount} 个文件，占用 {formatSize(media.totalSizeBytes)}。
              </p>
              <p data-testid="media-selection">
                已选择 {selected.size} 个文件，占用 {formatSize(storage.selectedBytes)}。
              </p>
            </>
          )}
        </div>
        {error && (
          <p className="break-all text-red-600 dark:text-red-400" role="alert">
            {error}
          </p>
        )}
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" disabled={files.length === 0 || deleting} onClick={storage.toggleAll}>
            {storage.allSelected ? "取消全选" : "全选全部"}
          </Button>
          <Button
            variant="secondary"
            disabled={!media?.rootPath}
            onClick={() => media && void storage.openDirectory.run(media.rootPath)}
          >
            <FolderOpen size={15} />
            打开媒体目录
          </Button>
          <Outcome
            of={storage.openDirectory}
            when={(path) => path === media?.rootPath}
            compact
            className="self-center"
          />
        </div>
        {loading && !media && <p className="text-[var(--text-tertiary)]">正在扫描媒体文件...</p>}
        {!loading && files.length === 0 && (
          <p className="text-[var(--text-tertiary)]">当前 media 目录没有可展示的文件。</p>
        )}
        {files.length > 0 && (
          <div className="overflow-hidden rounded-xl border border-[var(--border-secondary)]">
            <table className="w-full text-left text-sm">
              <thead className="bg-[var(--bg-input)] text-xs text-[var(--text-secondary)] dark:bg-white/5">
                <tr>
                  <th className="w-14 px-4 py-2.5 font-medium">选中</th>
                  <th className="px-4 py-2.5 font-medium">文件</th>
                  <th className="px-4 py-2.5 font-medium">类型</th>
                  <th className="px-4 py-2.5 font-medium">扩展名</th>
                  <th className="px-4 py-2.5 font-medium">大小</th>
                  <th className="px-4 py-2.5 font-medium">更新时间</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-[var(--border-secondary)] text-[var(--text-primary)]">
                {files.map((file) => (
                  <tr
                    key={file.id}
                    className="cursor-pointer hover:bg-[var(--bg-card-hover)]"
                    onClick={() => !deleting && storage.toggleFile(file.id)}
                  >
                    <td className="px-4 py-3 align-top">
                      <input
                        type="checkbox"
                        aria-label={file.relativePath}
                        checked={selected.has(file.id)}
                        disabled={deleting}
                        onClick={(event) => event.stopPropagation()}
                        onChange={() => storage.toggleFile(file.id)}
                      />
                    </td>
                    <td className="px-4 py-3 align-top [overflow-wrap:anywhere]">
                      <p className="font-semibold">{file.name}</p>
                      <p className="font-mono text-xs text-[var(--text-tertiary)]">{file.relativePath}</p>
                      <p className="text-xs text-[var(--text-tertiary)]">目录：{file.directory}</p>
                    </td>
                    <td className="px-4 py-3 align-top">{file.category}</td>
                    <td className="px-4 py-3 align-top">{formatExtension(file.extension)}</td>
                    <td className="px-4 py-3 align-top whitespace-nowrap">{formatSize(file.sizeBytes)}</td>
                    <td className="px-4 py-3 align-top whitespace-nowrap">{formatMediaTime(file.modifiedMs)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
    </Modal>
  );
}
