// The bootstrap-file card's state for one agent. Unlike the rest of the editor
// these files are read and written at once. The card is mounted afresh for
// each agent (keyed by its id), so a list, read or write of the agent left
// behind answers into a card that is gone and never reaches the new agent's
// editor; within one agent, the request number drops a read overtaken by a
// newer selection.

import { useCallback, useEffect, useRef, useState } from "react";
import { type FileLockView, isPathLocked } from "../../frame/fileLock";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import {
  type BootstrapFileName,
  type BootstrapFileState,
  type BootstrapFileStates,
  emptyFileState,
  fileDisplayPath,
  mergeListedFiles,
} from "./bootstrapFiles";

const FIRST_FILE: BootstrapFileName = "AGENTS.md";

export interface BootstrapFilesInput {
  agentId: string;
  /** The workspace of the agent as listed (or as edited, before it is listed). */
  workspace: string;
  lockView: FileLockView;
}

export function useBootstrapFiles({ agentId, workspace, lockView }: BootstrapFilesInput) {
  const [selected, setSelected] = useState<BootstrapFileName>(FIRST_FILE);
  const [note, setNote] = useState<string | null>(null);
  const [states, setStates] = useState<BootstrapFileStates>({ [FIRST_FILE]: { ...emptyFileState, loading: true } });
  // The handlers' view of the states: a blur right after a keystroke, or two
  // writes in one tick, must see what the last change left, not the last render.
  const latest = useRef(states);
  const request = useRef(0);

  const update = useCallback((name: BootstrapFileName, change: (state: BootstrapFileState) => BootstrapFileState) => {
    latest.current = { ...latest.current, [name]: change(latest.current[name] ?? emptyFileState) };
    setStates(latest.current);
  }, []);

  const finishRead = useCallback(
    async (name: BootstrapFileName, mine: number) => {
      try {
        const answer = await invoke_command("read_agent_bootstrap_file", { agentId, fileName: name });
        if (request.current !== mine) return;
        update(name, (s) => ({
          ...s,
          listed: true,
          exists: answer.exists,
          path: answer.path,
          content: answer.content,
          savedContent: answer.content,
          loaded: true,
          loading: false,
          saving: false,
          error: null,
        }));
      } catch (failure) {
        if (request.current !== mine) return;
        update(name, (s) => ({
          ...s,
          listed: true,
          loaded: true,
          loading: false,
          saving: false,
          error: errorText(failure),
        }));
      }
    },
    [agentId, update],
  );

  useEffect(() => {
    let gone = false;
    invoke_command("list_agent_bootstrap_files", { agentId }).then(
      (rows) => {
        if (gone) return;
        latest.current = mergeListedFiles(latest.current, rows);
        setStates(latest.current);
      },
      // A failed list changes nothing; the read says what is wrong.
      () => undefined,
    );
    void finishRead(FIRST_FILE, ++request.current);
    return () => {
      gone = true;
      // Reads still running belong to a card that is gone.
      request.current += 1;
    };
  }, [agentId, finishRead]);

  const lockedIn = (all: BootstrapFileStates, name: BootstrapFileName) =>
    isPathLocked(fileDisplayPath(all[name], workspace, name), lockView);

  /** Writes the file; answers whether it was written. */
  const write = async (name: BootstrapFileName, content: string, forced: boolean): Promise<boolean> => {
    const state = latest.current[name];
    if (!state || state.saving || (!forced && content === state.savedContent)) return false;
    update(name, (s) => ({ ...s, saving: true, error: null }));
    try {
      await invoke_command("write_agent_bootstrap_file", { agentId, fileName: name, content });
      update(name, (s) => ({
        ...s,
        listed: true,
        exists: true,
        loaded: true,
        saving: false,
        // Keystrokes typed while the write ran stay in `content`, pending.
        savedContent: content,
        error: null,
      }));
      setNote(`${name} 已自动保存`);
      return true;
    } catch (failure) {
      update(name, (s) => ({ ...s, saving: false, error: errorText(failure) }));
      setNote(`${name} 保存失败`);
      return false;
    }
  };

  return {
    selected,
    states,
    state: states[selected],
    note,
    locked: lockedIn(states, selected),
    path: fileDisplayPath(states[selected], workspace, selected),
    select: (name: BootstrapFileName) => {
      setSelected(name);
      update(name, (s) => ({ ...s, loading: true, error: null }));
      void finishRead(name, ++request.current);
    },
    type: (text: string) => {
      if (lockedIn(latest.current, selected)) return;
      setNote(null);
      update(selected, (s) => ({ ...s, content: text }));
    },
    blur: () => {
      const s = latest.current[selected];
      if (lockedIn(latest.current, selected) || !s || s.loading || s.saving) return;
      if (s.content !== s.savedContent) void write(selected, s.content, false);
    },
    saveFromDialog: (): Promise<boolean> => {
      const s = latest.current[selected];
      if (lockedIn(latest.current, selected) || !s) return Promise.resolve(false);
      return write(selected, s.content, false);
    },
    create: () => {
      if (lockedIn(latest.current, selected)) return;
      void write(selected, latest.current[selected]?.content ?? "", true);
    },
  };
}

export type BootstrapFiles = ReturnType<typeof useBootstrapFiles>;
