// The memory status of every workspace, with its diagnosis. A failed read
// leaves no status standing; its text is told in the configuration's words
// when the configuration can still be read, since a disabled slot explains the
// failure better than the command's output. With memory search switched off in
// the configuration the failure is the expected answer and no error at all.
//
// The deep probe checks the embedding provider and can wait on one for its
// whole time limit, so the plain status is read first and shown at once; the
// probe is asked after it and its answer takes the plain one's place.

import { useMemo } from "react";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { MemoryAgentStatus, OpenClawConfig } from "../../lib/types";
import { useLoad } from "../../lib/useLoad";
import {
  diagnoseMemoryConfig,
  diagnoseMemoryError,
  isPluginProblem,
  memorySearchSwitchedOff,
  probedStatus,
  summarizeMemoryStatus,
} from "./memoryStatus";

/** Takes what a read of the configuration says, unless the read was overtaken. */
export type NoteConfig = (config: OpenClawConfig, signal: AbortSignal) => void;

export interface StatusRead {
  status: MemoryAgentStatus[] | null;
  error: string | null;
  /** The deep probe's answer for this status, none when it failed; asked once the plain status is in. */
  probe: Promise<MemoryAgentStatus[] | null> | null;
}

async function readStatus(signal: AbortSignal, noteConfig: NoteConfig): Promise<StatusRead> {
  if (!inDesktopShell()) return { status: null, error: null, probe: null };
  try {
    const [status, config] = await Promise.all([BackendApi.getMemoryStatus(undefined, false), BackendApi.getConfig()]);
    noteConfig(config, signal);
    const probe = signal.aborted ? null : BackendApi.getMemoryStatus().catch(() => null);
    return { status, error: null, probe };
  } catch (failure) {
    const diagnosed = diagnoseMemoryError(errorText(failure));
    const config = await BackendApi.getConfig().catch(() => null);
    if (config === null) return { status: null, error: diagnosed, probe: null };
    noteConfig(config, signal);
    // Switched off, OpenClaw has no status to give: the page says it is off, which is no failure.
    if (memorySearchSwitchedOff(config)) return { status: null, error: null, probe: null };
    return { status: null, error: diagnoseMemoryConfig(config, diagnosed), probe: null };
  }
}

export function useMemoryStatus(noteConfig: NoteConfig) {
  const load = useLoad((signal) => readStatus(signal, noteConfig), [noteConfig]);
  const read = load.data;
  const probe = useLoad(async () => (read?.probe ? await read.probe : null), [read]);
  const { status, probing } = probedStatus(read?.status ?? null, probe.loading ? undefined : (probe.data ?? null));
  // A read under way no longer shows the failure of the one before.
  const error = load.loading ? null : (read?.error ?? null);
  const summary = useMemo(() => summarizeMemoryStatus(status), [status]);
  // For what judges the status as a whole (the re-index's result): the read with the probe's answer in it.
  const reloadProbed = async (): Promise<StatusRead | undefined> => {
    const next = await load.reload();
    if (!next?.probe) return next;
    return { ...next, status: probedStatus(next.status, await next.probe).status };
  };
  return {
    status,
    /** The plain status is shown and the deep probe has not answered yet. */
    probing,
    error,
    loading: load.loading,
    summary,
    pluginProblem: isPluginProblem(error),
    reload: load.reload,
    reloadProbed,
  };
}

export type MemoryStatusState = ReturnType<typeof useMemoryStatus>;
