// The storage section's state: the overview, the cleaning of safe items one
// at a time, and the media dialog with its selection and deletion.

import { useCallback, useEffect, useMemo, useState } from "react";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { StorageCleanupItem, StorageCleanupOverview, StorageMediaOverview } from "../../lib/types";
import {
  clearableItems,
  cleanDoneText,
  confirmCleanAllText,
  confirmCleanText,
  confirmDeleteMediaText,
  MEDIA_DELETE_NOTE,
  overviewItems,
} from "./storageView";

export interface StorageResult {
  kind: "success" | "error";
  text: string;
}

export const ALL_SAFE = "all-safe";

export function useStorage() {
  const [overview, setOverview] = useState<StorageCleanupOverview | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [result, setResult] = useState<StorageResult | null>(null);
  const [cleaning, setCleaning] = useState<string | null>(null);
  const [media, setMedia] = useState<StorageMediaOverview | null>(null);
  const [mediaOpen, setMediaOpen] = useState(false);
  const [mediaLoading, setMediaLoading] = useState(false);
  const [mediaDeleting, setMediaDeleting] = useState(false);
  const [mediaError, setMediaError] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());

  const refresh = useCallback(async () => {
    if (!inDesktopShell()) return;
    setLoading(true);
    setError("");
    try {
      setOverview(await BackendApi.getStorageCleanupOverview());
    } catch (failure) {
      console.error("读取存储清理概览失败:", failure);
      setError(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    // Every visit measures afresh; the read's state changes are its own.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void refresh();
  }, [refresh]);

  const clearable = useMemo(() => clearableItems(overview), [overview]);
  const shownOnly = useMemo(() => overviewItems(overview), [overview]);

  const clean = async (targets: StorageCleanupItem[], busyId: string, done: string) => {
    setResult(null);
    setCleaning(busyId);
    try {
      const answers: string[] = [];
      // One after the other: the first failure leaves the rest untouched.
      for (const target of targets) answers.push(await BackendApi.clearStorageCleanupTarget(target.id));
      await refresh();
      setResult({ kind: "success", text: cleanDoneText(done, answers) });
    } catch (failure) {
      console.error("清理存储项失败:", failure);
      setResult({ kind: "error", text: `清理失败: ${errorText(failure)}` });
    } finally {
      setCleaning(null);
    }
  };

  const cleanItem = async (item: StorageCleanupItem) => {
    if (!window.confirm(confirmCleanText(item))) return;
    await clean([item], item.id, `已清理“${item.title}”`);
  };

  const cleanAll = async () => {
    if (clearable.length === 0) return;
    if (!window.confirm(confirmCleanAllText(clearable.length, overview?.totalReclaimableBytes ?? 0))) return;
    await clean(clearable, ALL_SAFE, "已完成一键清理");
  };

  const readMediaList = async () => {
    setMediaLoading(true);
    setMediaError("");
    try {
      const answer = await BackendApi.getStorageMediaOverview();
      setMedia(answer);
      const listed = new Set(answer.files.map((file) => file.id));
      setSelected((current) => new Set([...current].filter((id) => listed.has(id))));
    } catch (failure) {
      console.error("读取媒体文件概览失败:", failure);
      setMediaError(errorText(failure));
    } finally {
      setMediaLoading(false);
    }
  };

  const files = useMemo(() => media?.files ?? [], [media]);
  const selectedBytes = files.filter((file) => selected.has(file.id)).reduce((sum, file) => sum + file.sizeBytes, 0);
  const allSelected = files.length > 0 && files.every((file) => selected.has(file.id));

  const toggleFile = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const deleteSelected = async () => {
    const ids = files.filter((file) => selected.has(file.id)).map((file) => file.id);
    if (ids.length === 0) return;
    if (!window.confirm(confirmDeleteMediaText(ids.length, selectedBytes))) return;
    setMediaDeleting(true);
    setResult(null);
    try {
      const answer = await BackendApi.deleteStorageMediaFiles(ids);
      await Promise.all([refresh(), readMediaList()]);
      setResult({ kind: "success", text: `${answer}${MEDIA_DELETE_NOTE}` });
    } catch (failure) {
      console.error("删除媒体文件失败:", failure);
      setMediaError(`删除失败: ${errorText(failure)}`);
    } finally {
      setMediaDeleting(false);
    }
  };

  return {
    overview,
    loading,
    error,
    result,
    cleaning,
    clearable,
    shownOnly,
    refresh: () => void refresh(),
    cleanItem: (item: StorageCleanupItem) => void cleanItem(item),
    cleanAll: () => void cleanAll(),
    media,
    files,
    mediaOpen,
    mediaLoading,
    mediaDeleting,
    mediaError,
    selected,
    selectedBytes,
    allSelected,
    openMedia: () => {
      setMediaOpen(true);
      void readMediaList();
    },
    closeMedia: () => {
      if (mediaDeleting) return;
      setMediaOpen(false);
      setMediaError("");
    },
    refreshMedia: () => void readMediaList(),
    toggleFile,
    toggleAll: () => setSelected(allSelected ? new Set() : new Set(files.map((file) => file.id))),
    deleteSelected: () => void deleteSelected(),
  };
}

export type StorageState = ReturnType<typeof useStorage>;
