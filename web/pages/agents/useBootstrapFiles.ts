// The bootstrap-file card's state for one agent. Unlike the rest of the editor
// these files are read and written at once. The card is mounted afresh for
// each agent and saved workspace (keyed by both), so what a card read or wrote
// never reaches another agent's editor.

import { useEffect, useState } from "react";
import { type FileLockView, isPathLocked } from "../../frame/fileLock";
import { invoke_command } from "../../lib/api";
import { useFileDrafts } from "../../lib/useFileDrafts";
import { useLoad } from "../../lib/useLoad";
import { type BootstrapFileName, fileDisplayPath, listedDraft } from "./bootstrapFiles";

const FIRST_FILE: BootstrapFileName = "AGENTS.md";

export interface BootstrapFilesInput {
  agentId: string;
  /** The workspace of the agent as listed (or as edited, before it is listed). */
  workspace: string;
  lockView: FileLockView;
}

export function useBootstrapFiles({ agentId, workspace, lockView }: BootstrapFilesInput) {
  const [selected, setSelected] = useState<BootstrapFileName>(FIRST_FILE);
  // A failed list changes nothing; the read of the selected file says what is wrong.
  const listed = useLoad(() => invoke_command("list_agent_bootstrap_files", { agentId }), [agentId]);
  const files = useFileDrafts({
    read: (fileName) => invoke_command("read_agent_bootstrap_file", { agentId, fileName }),
    write: async (fileName, content) => {
      await invoke_command("write_agent_bootstrap_file", { agentId, fileName, content });
    },
    saved: (fileName) => `${fileName} 已自动保存`,
    failed: (fileName) => `${fileName} 保存失败`,
    deps: [agentId],
  });
  const { read } = files;
  useEffect(() => {
    void read(FIRST_FILE);
  }, [read, agentId]);

  const shown = (name: BootstrapFileName) =>
    listedDraft(
      files.get(name),
      listed.data?.find((row) => row.name === name),
    );
  const state = shown(selected);
  const path = fileDisplayPath(state, workspace, selected);
  const locked = isPathLocked(path, lockView);

  return {
    selected,
    state,
    exists: (name: BootstrapFileName) => shown(name).exists,
    saves: files,
    locked,
    path,
    select: (name: BootstrapFileName) => {
      setSelected(name);
      void read(name);
    },
    type: (text: string) => {
      if (!locked) files.edit(selected, text);
    },
    blur: () => {
      if (!locked && !state.loading && !state.saving) void files.save(selected);
    },
    /** Answers whether the file was written; the enlarged editor stays open when not. */
    saveFromDialog: (): Promise<boolean> => (locked ? Promise.resolve(false) : files.save(selected)),
    create: () => {
      if (!locked) void files.save(selected, true);
    },
  };
}

export type BootstrapFiles = ReturnType<typeof useBootstrapFiles>;
