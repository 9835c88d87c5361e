// The workspaces' memory files: the list with the file lock of the
// configuration, the file picked from it with its draft (read whenever it is
// picked or listed anew, saved when the editor lets go), and the folders the
// page opens.

import { useEffect, useMemo, useState } from "react";
import { defaultFileLockView, fileLockViewFromConfig, isPathLocked } from "../../frame/fileLock";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { useAction } from "../../lib/useAction";
import { emptyDraft, useFileDrafts } from "../../lib/useFileDrafts";
import { useLoad } from "../../lib/useLoad";
import { keptSelection, readOverview } from "./memoryFiles";
import type { NoteConfig } from "./useMemoryStatus";

/** Where "打开配置目录" was pressed: the advice block or the files card. */
export type ConfigDirButton = "advice" | "files";

export function useMemoryWorkspace(noteConfig: NoteConfig) {
  const load = useLoad(
    async (signal) => {
      if (!inDesktopShell()) return null;
      const [answer, config] = await Promise.all([BackendApi.getMemoryWorkspaceOverview(), BackendApi.getConfig()]);
      noteConfig(config, signal);
      return { overview: readOverview(answer), fileLock: fileLockViewFromConfig(config) };
    },
    [noteConfig],
  );
  // A failed read empties the list.
  const listing = load.error ? null : (load.data ?? null);
  const overview = listing?.overview ?? null;
  const fileLock = listing?.fileLock ?? defaultFileLockView;
  const files = useMemo(() => overview?.files ?? [], [overview]);

  const [chosen, select] = useState<string | null>(null);
  const selection = keptSelection(chosen, files);
  const selected = files.find((file) => file.path === selection) ?? null;
  const locked = selected !== null && isPathLocked(selected.path, fileLock);

  const nameOf = (path: string) => files.find((file) => file.path === path)?.name || "文件";
  const drafts = useFileDrafts({
    read: (path) => BackendApi.readMemoryWorkspacePath(path),
    write: async (path, content) => (await BackendApi.writeMemoryWorkspacePath(path, content)).content,
    saved: (path) => `${nameOf(path)} 已保存`,
    failed: (path) => `${nameOf(path)} 保存失败`,
    then: () => load.reload(),
    deps: [],
  });

  // A new list drops the drafts of files no longer listed and reads the picked file again.
  const { read, keepOnly } = drafts;
  useEffect(() => {
    if (listing) keepOnly(listing.overview.files.map((file) => file.path));
    if (selection !== null && inDesktopShell()) void read(selection);
  }, [listing, selection, read, keepOnly]);

  const draft = selection === null ? emptyDraft : drafts.get(selection);
  // Until its first read the list says whether the file is there; from then on the file does.
  const exists = draft.loaded ? draft.exists : (selected?.exists ?? false);
  const reading = draft.loading || (exists && !draft.loaded);
  const editor = {
    type: (content: string) => {
      if (selection !== null && !locked) drafts.edit(selection, content);
    },
    blur: () => {
      if (selection !== null && !locked && exists && !reading) void drafts.save(selection);
    },
    saveFromDialog: async () => selection !== null && !locked && exists && drafts.save(selection),
    create: () => {
      if (selection !== null && !locked) void drafts.save(selection, true);
    },
  };

  const configDir = overview?.configDir.trim() ?? "";
  const openConfigDir = useAction(
    (_from: ConfigDirButton) => (configDir ? BackendApi.openDirectory(configDir) : BackendApi.openConfigDir()),
    { failed: "打开配置目录失败: " },
  );
  const workspaceDir =
    selected?.workspacePath.trim() ||
    overview?.workspaces.find((entry) => entry.agentId === selected?.agentId)?.workspacePath.trim() ||
    "";
  const openWorkspace = useAction(
    async () => {
      if (workspaceDir) await BackendApi.openDirectory(workspaceDir);
    },
    { failed: "打开工作区目录失败: " },
  );

  return {
    loading: load.loading,
    error: load.error,
    overview,
    files,
    selected,
    select,
    draft,
    exists,
    reading,
    locked,
    editor,
    saveOutcome: drafts,
    workspaceDir,
    openConfigDir,
    openWorkspace,
    reload: load.reload,
  };
}

export type MemoryWorkspaceState = ReturnType<typeof useMemoryWorkspace>;
