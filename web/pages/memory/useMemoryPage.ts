// The memory page's state for one visit: the status, the workspace files and
// the live dreaming read, each read afresh when the page is shown; the switch
// of memory search, the repair of the plug-in and the start of the gateway,
// which read all of it again; and the index, search and promotion tools.

import { useCallback, useState } from "react";
import { useGatewayStart } from "../../frame/ui/GatewayDownActions";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { type DreamingLiveStatus, readLiveDreamingStatus } from "./gatewaySocket";
import { diagnoseMemoryError, memorySearchEnabled } from "./memoryStatus";
import { type NoteConfig, useMemoryStatus } from "./useMemoryStatus";
import { useMemoryTools } from "./useMemoryTools";
import { useMemoryWorkspace } from "./useMemoryWorkspace";

// One function for every render: the live read depends on it.
const readLiveFromBrowser = (signal: AbortSignal) => readLiveDreamingStatus(undefined, signal);

export function useMemoryPage(
  readLive: (signal: AbortSignal) => Promise<DreamingLiveStatus | null> = readLiveFromBrowser,
) {
  // The read of the configuration answered last says; none has yet while the first reads run.
  const [configSays, setSearchEnabled] = useState<boolean | null>(null);
  const noteConfig: NoteConfig = useCallback((config, signal) => {
    if (!signal.aborted) setSearchEnabled(memorySearchEnabled(config));
  }, []);
  const status = useMemoryStatus(noteConfig);
  const workspace = useMemoryWorkspace(noteConfig);
  // Reads that ended without the configuration leave memory search off.
  const searchEnabled = configSays ?? (status.loading || workspace.loading ? null : false);
  // Leaving the page aborts the read, which stops the gateway connection's retries.
  const live = useLoad((signal) => (inDesktopShell() ? readLive(signal) : Promise.resolve(null)), [readLive]);
  const dreaming = {
    live: live.error ? null : (live.data ?? null),
    loading: live.loading,
    error: live.error === null ? null : diagnoseMemoryError(live.error),
    reload: live.reload,
  };

  const toggle = useAction((wanted: boolean) => BackendApi.setMemorySearchEnabled(wanted), {
    done: (answer) => answer,
    failed: (text) => `切换 Memory Search 失败: ${diagnoseMemoryError(text)}`,
    then: async (_answer, wanted) => {
      setSearchEnabled(wanted);
      await status.reload();
      await workspace.reload();
    },
  });
  const toggleSearch = () => {
    if (inDesktopShell() && !toggle.busy) void toggle.run(!searchEnabled);
  };

  // The repair and the start end with the same three reads, one after the other.
  const readAgain = async () => {
    await status.reload();
    await workspace.reload();
    await live.reload();
  };
  const repair = useAction(() => BackendApi.repairMemoryPluginConfig(), {
    done: (answer) => answer,
    failed: (text) => `启用 Memory CLI 失败: ${diagnoseMemoryError(text)}`,
    then: readAgain,
  });
  const start = useGatewayStart({
    done: () => "服务已启动，正在重新探测 Memory 状态",
    failed: (text) => `启动服务失败: ${diagnoseMemoryError(text)}`,
    then: readAgain,
  });

  const operationsEnabled = !status.pluginProblem && searchEnabled === true && !toggle.busy;
  const tools = useMemoryTools({
    operationsEnabled,
    reloadStatus: status.reloadProbed,
    reloadWorkspace: workspace.reload,
  });

  return {
    status,
    searchEnabled,
    toggle,
    toggleSearch,
    repair,
    start,
    operationsEnabled,
    workspace,
    dreaming,
    ...tools,
  };
}

export type MemoryPageState = ReturnType<typeof useMemoryPage>;
