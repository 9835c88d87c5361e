// The memory status of every workspace, with its diagnosis. A failed read
// leaves no status standing; its text is told in the configuration's words
// when the configuration can still be read, since a switched-off search or a
// disabled slot explains the failure better than the command's output.

import { useMemo } from "react";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { MemoryAgentStatus, OpenClawConfig } from "../../lib/types";
import { useLoad } from "../../lib/useLoad";
import { diagnoseMemoryConfig, diagnoseMemoryError, isPluginProblem, summarizeMemoryStatus } from "./memoryStatus";

/** Takes what a read of the configuration says, unless the read was overtaken. */
export type NoteConfig = (config: OpenClawConfig, signal: AbortSignal) => void;

export interface StatusRead {
  status: MemoryAgentStatus[] | null;
  error: string | null;
}

async function readStatus(signal: AbortSignal, noteConfig: NoteConfig): Promise<StatusRead> {
  if (!inDesktopShell()) return { status: null, error: null };
  try {
    const [status, config] = await Promise.all([BackendApi.getMemoryStatus(), BackendApi.getConfig()]);
    noteConfig(config, signal);
    return { status, error: null };
  } catch (failure) {
    const diagnosed = diagnoseMemoryError(errorText(failure));
    const config = await BackendApi.getConfig().catch(() => null);
    if (config === null) return { status: null, error: diagnosed };
    noteConfig(config, signal);
    return { status: null, error: diagnoseMemoryConfig(config, diagnosed) };
  }
}

export function useMemoryStatus(noteConfig: NoteConfig) {
  const load = useLoad((signal) => readStatus(signal, noteConfig), [noteConfig]);
  const status = load.data?.status ?? null;
  // A read under way no longer shows the failure of the one before.
  const error = load.loading ? null : (load.data?.error ?? null);
  const summary = useMemo(() => summarizeMemoryStatus(status), [status]);
  return {
    status,
    error,
    loading: load.loading,
    summary,
    pluginProblem: isPluginProblem(error),
    reload: load.reload,
  };
}

export type MemoryStatusState = ReturnType<typeof useMemoryStatus>;
