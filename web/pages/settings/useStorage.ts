// The storage section's state: the overview, the cleaning of safe items one
// at a time, the media dialog with its selection and deletion, and the
// folders opened in the file manager. Each clean or delete is confirmed in
// the page's own dialog first.

import { useMemo, useState } from "react";
import { useConfirm } from "../../frame/ui/useConfirm";
import { BackendApi, inDesktopShell } from "../../lib/api";
import type { StorageCleanupItem } from "../../lib/types";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { logged } from "./logged";
import {
  clearableItems,
  cleanDoneText,
  confirmCleanAllText,
  confirmCleanText,
  confirmDeleteMediaText,
  MEDIA_DELETE_NOTE,
  overviewItems,
} from "./storageView";

export const ALL_SAFE = "all-safe";

export function useStorage() {
  const confirm = useConfirm();
  // Every visit measures afresh.
  const overview = useLoad(
    () =>
      inDesktopShell()
        ? logged("读取存储清理概览失败:", () => BackendApi.getStorageCleanupOverview())
        : Promise.resolve(null),
    [],
  );
  const clearable = useMemo(() => clearableItems(overview.data ?? null), [overview.data]);
  const shownOnly = useMemo(() => overviewItems(overview.data ?? null), [overview.data]);

  // One after the other: the first failure leaves the rest untouched, and the overview as it was.
  const clean = useAction(
    (targets: StorageCleanupItem[], _busyId: string, _done: string) =>
      logged("清理存储项失败:", async () => {
        const answers: string[] = [];
        for (const target of targets) answers.push(await BackendApi.clearStorageCleanupTarget(target.id));
        return answers;
      }),
    {
      then: () => overview.reload(),
      done: (answers, _targets, _busyId, done) => cleanDoneText(done, answers),
      failed: "清理失败: ",
    },
  );

  const cleanItem = async (item: StorageCleanupItem) => {
    if (!(await confirm.ask(confirmCleanText(item)))) return;
    await clean.run([item], item.id, `已清理“${item.title}”`);
  };

  const cleanAll = async () => {
    if (clearable.length === 0) return;
    if (!(await confirm.ask(confirmCleanAllText(clearable.length, overview.data?.totalReclaimableBytes ?? 0)))) return;
    await clean.run(clearable, ALL_SAFE, "已完成一键清理");
  };

  // The list is read each time the dialog opens; closed, nothing is read.
  const [mediaOpen, setMediaOpen] = useState(false);
  const media = useLoad(
    () =>
      mediaOpen ? logged("读取媒体文件概览失败:", () => BackendApi.getStorageMediaOverview()) : Promise.resolve(null),
    [mediaOpen],
  );
  const files = useMemo(() => media.data?.files ?? [], [media.data]);

  // A file no longer listed leaves the selection when the list is read.
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [listSeen, setListSeen] = useState(media.data);
  if (listSeen !== media.data) {
    setListSeen(media.data);
    if (media.data) {
      const listed = new Set(media.data.files.map((file) => file.id));
      setSelected((current) => new Set([...current].filter((id) => listed.has(id))));
    }
  }
  const chosen = files.filter((file) => selected.has(file.id));
  const selectedBytes = chosen.reduce((sum, file) => sum + file.sizeBytes, 0);
  const allSelected = files.length > 0 && chosen.length === files.length;

  const toggleFile = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const deleteMedia = useAction(
    (ids: string[]) => logged("删除媒体文件失败:", () => BackendApi.deleteStorageMediaFiles(ids)),
    {
      then: () => Promise.all([overview.reload(), media.reload()]),
      done: (answer) => `${answer}${MEDIA_DELETE_NOTE}`,
      failed: "删除失败: ",
    },
  );

  const deleteSelected = async () => {
    const ids = chosen.map((file) => file.id);
    if (ids.length === 0) return;
    if (!(await confirm.ask(confirmDeleteMediaText(ids.length, selectedBytes)))) return;
    await deleteMedia.run(ids);
  };

  const openConfigDir = useAction(() => logged("打开目录失败:", () => BackendApi.openConfigDir()), {
    failed: "打开配置目录失败: ",
  });
  const openDirectory = useAction((path: string) => logged("打开目录失败:", () => BackendApi.openDirectory(path)), {
    failed: "打开目录失败: ",
  });

  return {
    overview,
    clearable,
    shownOnly,
    clean,
    /** The item being cleaned, or ALL_SAFE; null while no clean runs. */
    cleaning: clean.pending?.[1] ?? null,
    cleanItem: (item: StorageCleanupItem) => void cleanItem(item),
    cleanAll: () => void cleanAll(),
    media,
    files,
    mediaOpen,
    selected,
    selectedBytes,
    allSelected,
    openMedia: () => setMediaOpen(true),
    closeMedia: () => {
      if (deleteMedia.busy) return;
      setMediaOpen(false);
      deleteMedia.clearOutcome();
    },
    toggleFile,
    toggleAll: () => setSelected(allSelected ? new Set() : new Set(files.map((file) => file.id))),
    deleteMedia,
    deleteSelected: () => void deleteSelected(),
    openConfigDir,
    openDirectory,
    /** The page's confirmation, rendered once. */
    confirmDialog: confirm.dialog,
  };
}

export type StorageState = ReturnType<typeof useStorage>;
