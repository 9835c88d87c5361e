// The memory page's state for one visit: the status with its diagnosis and
// the switch, the repair and the service start, the workspace overview with the
// file being edited, the live dreaming read, and the index, search and
// promotion tools. Every read is started afresh when the page is shown.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { fileLockViewFromConfig, type FileLockView, defaultFileLockView, isPathLocked } from "../../frame/fileLock";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { MemoryAgentStatus, MemoryItem, MemoryPromotionExplanation } from "../../lib/types";
import { type DreamingLiveStatus, readLiveDreamingStatus } from "./gatewaySocket";
import {
  type FileStates,
  keptSelection,
  type MemoryOverview,
  readOverview,
  rebuildFileStates,
  selectedFile,
} from "./memoryFiles";
import {
  candidateSelector,
  diagnoseMemoryConfig,
  diagnoseMemoryError,
  indexResultText,
  isPluginProblem,
  memorySearchEnabled,
  promotionCandidates,
  searchResults,
  summarizeMemoryStatus,
} from "./memoryStatus";

const diagnose = (failure: unknown) => diagnoseMemoryError(errorText(failure));
// One function for every render: the page's first reads depend on it.
const readLiveFromBrowser = (signal?: AbortSignal) => readLiveDreamingStatus(undefined, signal);

function useStatus(setSearchEnabled: (on: boolean) => void) {
  const [status, setStatus] = useState<MemoryAgentStatus[] | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  // Reads overlap (a switch or repair reads again while the page's first read
  // runs): only the newest one's answer lands.
  const statusCounter = useRef(0);

  const refreshMemoryStatus = useCallback(async (): Promise<MemoryAgentStatus[] | null> => {
    if (!inDesktopShell()) {
      setLoading(false);
      return null;
    }
    const number = ++statusCounter.current;
    const newest = () => number === statusCounter.current;
    setLoading(true);
    setStatusError(null);
    try {
      const [answer, config] = await Promise.all([BackendApi.getMemoryStatus(), BackendApi.getConfig()]);
      if (!newest()) return answer;
      setStatus(answer);
      setSearchEnabled(memorySearchEnabled(config));
      return answer;
    } catch (failure) {
      if (!newest()) return null;
      // A failed read never leaves the last status standing.
      setStatus(null);
      const diagnosed = diagnose(failure);
      try {
        const config = await BackendApi.getConfig();
        if (!newest()) return null;
        setSearchEnabled(memorySearchEnabled(config));
        setStatusError(diagnoseMemoryConfig(config, diagnosed));
      } catch {
        if (newest()) setStatusError(diagnosed);
      }
      return null;
    } finally {
      if (newest()) setLoading(false);
    }
  }, [setSearchEnabled]);

  return { status, statusError, setStatusError, loading, refreshMemoryStatus };
}

function useWorkspace(setSearchEnabled: (on: boolean) => void) {
  const [overview, setOverview] = useState<MemoryOverview | null>(null);
  const [overviewBusy, setOverviewBusy] = useState(false);
  const [overviewError, setOverviewError] = useState<string | null>(null);
  const [fileLock, setFileLock] = useState<FileLockView>(defaultFileLockView);
  const [states, setStates] = useState<FileStates>({});
  const [selection, setSelection] = useState<string | null>(null);
  const [saveNotice, setSaveNotice] = useState<string | null>(null);
  const readCounter = useRef(0);
  const overviewCounter = useRef(0);
  // Saves are started from handlers; they check the newest states, not the render's.
  const statesRef = useRef(states);
  useEffect(() => {
    statesRef.current = states;
  }, [states]);

  const loadMemoryWorkspace = useCallback(async () => {
    if (!inDesktopShell()) return;
    // As with the status: an older overview never replaces a newer one.
    const number = ++overviewCounter.current;
    const newest = () => number === overviewCounter.current;
    setOverviewBusy(true);
    setOverviewError(null);
    try {
      const [answer, config] = await Promise.all([BackendApi.getMemoryWorkspaceOverview(), BackendApi.getConfig()]);
      if (!newest()) return;
      const read = readOverview(answer);
      setOverview(read);
      setSearchEnabled(memorySearchEnabled(config));
      setFileLock(fileLockViewFromConfig(config));
      setStates((previous) => rebuildFileStates(previous, read.files));
      setSelection((previous) => keptSelection(previous, read.files));
    } catch (failure) {
      if (!newest()) return;
      setOverview(null);
      setOverviewError(errorText(failure));
      setStates({});
      setSelection(null);
    } finally {
      if (newest()) setOverviewBusy(false);
    }
  }, [setSearchEnabled]);

  const files = useMemo(() => overview?.files ?? [], [overview]);
  const selected = selectedFile(selection, files);
  const selectedPath = selected?.path ?? null;
  const locked = selected !== null && isPathLocked(selected.path, fileLock);

  const patch = useCallback(
    (path: string, change: Partial<FileStates[string]>) =>
      setStates((previous) => (previous[path] ? { ...previous, [path]: { ...previous[path], ...change } } : previous)),
    [],
  );

  // A new selection or a new list (new entries) reads the selected file again; only the newest read lands.
  useEffect(() => {
    if (selectedPath === null || !inDesktopShell()) return;
    const number = ++readCounter.current;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the read's own state starts with it
    patch(selectedPath, { loading: true, error: null });
    BackendApi.readMemoryWorkspacePath(selectedPath).then(
      (answer) => {
        if (number !== readCounter.current) return;
        // The answer names the file's real path; the state stays keyed and
        // saved under the listed one.
        patch(selectedPath, {
          listed: true,
          exists: answer.exists,
          content: answer.content,
          savedContent: answer.content,
          loaded: true,
          loading: false,
          saving: false,
          error: null,
        });
      },
      (failure: unknown) => {
        if (number !== readCounter.current) return;
        patch(selectedPath, { listed: true, loaded: true, loading: false, saving: false, error: errorText(failure) });
      },
    );
    // A new list (overview) gives new entries: the selected file is read again.
  }, [selectedPath, overview, patch]);

  const save = useCallback(
    async (path: string, content: string, force: boolean): Promise<boolean> => {
      const state = statesRef.current[path];
      if (!state || state.saving || (!force && content === state.savedContent)) return false;
      const name = state.name || "文件";
      patch(path, { saving: true, error: null });
      try {
        const written = (await BackendApi.writeMemoryWorkspacePath(path, content)).content;
        patch(path, {
          listed: true,
          exists: true,
          content: written,
          savedContent: written,
          loaded: true,
          loading: false,
          saving: false,
          error: null,
        });
        setSaveNotice(`${name} 已保存`);
        await loadMemoryWorkspace();
        return true;
      } catch (failure) {
        patch(path, { saving: false, error: errorText(failure) });
        setSaveNotice(`${name} 保存失败`);
        return false;
      }
    },
    [loadMemoryWorkspace, patch],
  );

  const state = selectedPath === null ? undefined : states[selectedPath];
  const editor = {
    type: (content: string) => {
      if (selectedPath === null || locked) return;
      setSaveNotice(null);
      patch(selectedPath, { content });
    },
    blur: () => {
      if (!state || locked || !state.exists || state.loading || state.saving) return;
      if (state.content !== state.savedContent) void save(selectedPath!, state.content, false);
    },
    saveFromDialog: async () => {
      if (!state || locked) return false;
      return save(selectedPath!, state.content, false);
    },
    create: () => {
      if (selectedPath === null || locked) return;
      void save(selectedPath, state?.content ?? "", true);
    },
  };

  return {
    overview,
    overviewBusy,
    overviewError,
    fileLock,
    states,
    selected,
    state,
    locked,
    select: setSelection,
    saveNotice,
    editor,
    loadMemoryWorkspace,
  };
}

function useLiveDreaming(read: (signal?: AbortSignal) => Promise<DreamingLiveStatus | null>) {
  const [live, setLive] = useState<DreamingLiveStatus | null>(null);
  const [liveBusy, setLiveBusy] = useState(false);
  const [liveError, setLiveError] = useState<string | null>(null);
  const readLive = useCallback(
    async (signal?: AbortSignal) => {
      if (!inDesktopShell()) return;
      setLiveBusy(true);
      setLiveError(null);
      try {
        setLive(await read(signal));
      } catch (failure) {
        if (signal?.aborted) return;
        setLive(null);
        setLiveError(diagnose(failure));
      } finally {
        setLiveBusy(false);
      }
    },
    [read],
  );
  return { live, liveBusy, liveError, readLive };
}

export interface Explanation {
  open: boolean;
  selector: string;
  busy: boolean;
  value: MemoryPromotionExplanation | null;
  error: string | null;
}

export function useMemoryPage(
  readLive: (signal?: AbortSignal) => Promise<DreamingLiveStatus | null> = readLiveFromBrowser,
) {
  const [searchEnabled, setSearchEnabled] = useState(false);
  const [switchBusy, setSwitchBusy] = useState(false);
  const [repairBusy, setRepairBusy] = useState(false);
  const [startBusy, setStartBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const status = useStatus(setSearchEnabled);
  const workspace = useWorkspace(setSearchEnabled);
  const dreaming = useLiveDreaming(readLive);
  const { refreshMemoryStatus, setStatusError } = status;
  const { loadMemoryWorkspace } = workspace;
  const { readLive: readDreaming } = dreaming;

  const pluginProblem = isPluginProblem(status.statusError);
  const operationsEnabled = !pluginProblem && searchEnabled && !switchBusy;
  const summary = useMemo(() => summarizeMemoryStatus(status.status), [status.status]);

  useEffect(() => {
    void refreshMemoryStatus();
    void loadMemoryWorkspace();
    // Leaving the page stops the gateway connection's retries.
    const leaving = new AbortController();
    void readDreaming(leaving.signal);
    return () => leaving.abort();
  }, [refreshMemoryStatus, loadMemoryWorkspace, readDreaming]);

  const toggleSearch = async () => {
    if (!inDesktopShell() || switchBusy) return;
    setSwitchBusy(true);
    setNotice(null);
    setStatusError(null);
    const wanted = !searchEnabled;
    try {
      const answer = await BackendApi.setMemorySearchEnabled(wanted);
      setSearchEnabled(wanted);
      setNotice(answer);
      await refreshMemoryStatus();
      await loadMemoryWorkspace();
    } catch (failure) {
      setStatusError(`切换 Memory Search 失败: ${diagnose(failure)}`);
    } finally {
      setSwitchBusy(false);
    }
  };

  // The repair and the start end with the same three reads, one after the other.
  const fixThen = async (setBusy: (on: boolean) => void, step: () => Promise<string>, prefix: string) => {
    setBusy(true);
    setNotice(null);
    setStatusError(null);
    try {
      setNotice(await step());
      await refreshMemoryStatus();
      await loadMemoryWorkspace();
      await readDreaming();
    } catch (failure) {
      setStatusError(`${prefix}${diagnose(failure)}`);
    } finally {
      setBusy(false);
    }
  };
  const repair = () => fixThen(setRepairBusy, () => BackendApi.repairMemoryPluginConfig(), "启用 Memory CLI 失败: ");
  const startService = () =>
    fixThen(
      setStartBusy,
      async () => {
        await BackendApi.startService();
        return "服务已启动，正在重新探测 Memory 状态";
      },
      "启动服务失败: ",
    );

  const openConfigDir = async () => {
    const dir = workspace.overview?.configDir.trim() ?? "";
    try {
      await (dir ? BackendApi.openDirectory(dir) : BackendApi.openConfigDir());
    } catch (failure) {
      window.alert(`打开配置目录失败: ${errorText(failure)}`);
    }
  };
  const openWorkspace = async () => {
    const own = workspace.selected?.workspacePath.trim() ?? "";
    const listed =
      workspace.overview?.workspaces
        .find((entry) => entry.agentId === workspace.selected?.agentId)
        ?.workspacePath.trim() ?? "";
    const dir = own || listed;
    if (!dir) return;
    try {
      await BackendApi.openDirectory(dir);
    } catch (failure) {
      window.alert(`打开工作区目录失败: ${errorText(failure)}`);
    }
  };

  // ---- Index, search and promotion ----
  const [indexBusy, setIndexBusy] = useState(false);
  const [indexResult, setIndexResult] = useState<string | null>(null);
  const reindex = async () => {
    if (indexBusy || !operationsEnabled) return;
    setIndexBusy(true);
    setNotice(null);
    setIndexResult(null);
    setStatusError(null);
    try {
      const answer = await BackendApi.indexMemory(undefined, true);
      const refreshed = await refreshMemoryStatus();
      await loadMemoryWorkspace();
      setIndexResult(indexResultText(answer, summarizeMemoryStatus(refreshed)));
    } catch (failure) {
      setStatusError(diagnose(failure));
    } finally {
      setIndexBusy(false);
    }
  };

  const [query, setQuery] = useState("");
  const [searchBusy, setSearchBusy] = useState(false);
  const [searched, setSearched] = useState(false);
  const [results, setResults] = useState<MemoryItem[]>([]);
  const [searchError, setSearchError] = useState<string | null>(null);
  const search = async () => {
    const trimmed = query.trim();
    if (!operationsEnabled || !trimmed) return;
    setSearchBusy(true);
    setSearched(true);
    setSearchError(null);
    try {
      setResults(searchResults(await BackendApi.searchMemory(trimmed, undefined, 8)));
    } catch (failure) {
      setResults([]);
      setSearchError(diagnose(failure));
    } finally {
      setSearchBusy(false);
    }
  };

  const [previewBusy, setPreviewBusy] = useState(false);
  const [applyBusy, setApplyBusy] = useState(false);
  const [candidates, setCandidates] = useState<MemoryItem[]>([]);
  const [promotionError, setPromotionError] = useState<string | null>(null);
  const promote = async (apply: boolean) => {
    if (!operationsEnabled) return;
    const setBusy = apply ? setApplyBusy : setPreviewBusy;
    setBusy(true);
    setPromotionError(null);
    try {
      const answer = await BackendApi.promoteMemory(undefined, apply, 8, undefined, false);
      setCandidates(promotionCandidates(answer));
      setNotice(apply ? "已执行记忆提升" : "已刷新提升候选");
      if (apply) await refreshMemoryStatus();
    } catch (failure) {
      setCandidates([]);
      setPromotionError(diagnose(failure));
    } finally {
      setBusy(false);
    }
  };

  const [explanation, setExplanation] = useState<Explanation>({
    open: false,
    selector: "",
    busy: false,
    value: null,
    error: null,
  });
  const explain = async (candidate: MemoryItem) => {
    if (!operationsEnabled) return;
    const { sent, shown } = candidateSelector(candidate);
    if (!sent) {
      setExplanation({
        open: true,
        selector: "",
        busy: false,
        value: null,
        error: "当前候选缺少可用于解释的 selector / key / path / snippet。",
      });
      return;
    }
    setExplanation({ open: true, selector: shown, busy: true, value: null, error: null });
    try {
      const value = await BackendApi.explainMemoryPromotion(sent, undefined, false);
      setExplanation((last) => ({ ...last, busy: false, value }));
    } catch (failure) {
      setExplanation((last) => ({ ...last, busy: false, error: errorText(failure) }));
    }
  };
  const closeExplanation = () => setExplanation((last) => ({ ...last, open: false }));

  return {
    ...status,
    summary,
    searchEnabled,
    switchBusy,
    toggleSearch,
    repairBusy,
    repair,
    startBusy,
    startService,
    notice,
    pluginProblem,
    operationsEnabled,
    openConfigDir,
    openWorkspace,
    workspace,
    dreaming,
    index: { busy: indexBusy, result: indexResult, run: reindex },
    search: { query, setQuery, busy: searchBusy, searched, results, error: searchError, run: search },
    promotion: { previewBusy, applyBusy, candidates, error: promotionError, run: promote },
    explanation,
    explain,
    closeExplanation,
  };
}

export type MemoryPageState = ReturnType<typeof useMemoryPage>;
