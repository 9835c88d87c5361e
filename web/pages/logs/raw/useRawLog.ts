// The raw view's state for one visit of the page: the log files, the chosen
// one with its loaded lines, the search in it, and the loads that keep them:
// the newest page on choosing a file, older pages on scrolling up or while too
// few entries show, the runtime log's tail every 1.5 s, and the search 250 ms
// after the keyword settles.

import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BackendApi, inDesktopShell } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import { Latest } from "../../../lib/latest";
import { delay, useLoad } from "../../../lib/useLoad";
import type { LogFileInfo, LogPage, LogSearchResult } from "../../../lib/types";
import { nearBottom, type ScrollMemory, scrollToBottom } from "../scrollMemory";
import { groupRawLogEntries, type RawLogEntry, searchEntries } from "./rawEntries";
import { FILL_ENTRIES, mergePage, olderPageOffset, PAGE_LINES } from "./rawPages";

export const RUNTIME_LOG_ID = "gateway_runtime";
const DEFAULT_FILE_ID = "gateway";
const TAIL_EVERY_MS = 1500;
const TAIL_STICK_PX = 48;
const SEARCH_DELAY_MS = 250;
const SEARCH_LIMIT = 200;

interface LoadOptions {
  prepend?: boolean;
  stickToBottom?: boolean;
  /** A failed filling load is not retried until a load succeeds. */
  filling?: boolean;
}

type ScrollIntent = { keepFrom: { height: number; top: number } } | { bottom: true };

export interface RawLog {
  files: LogFileInfo[];
  selectedId: string;
  selectFile: (id: string) => void;
  selectedFile: LogFileInfo | undefined;
  page: LogPage | null;
  /** The entries shown: the search's while a keyword is applied, else the page's. */
  entries: RawLogEntry[];
  /** The page's own entries (the Telegram summary reads these). */
  pageEntries: RawLogEntry[];
  searchResult: LogSearchResult | null;
  /** The shown search answer was cut to keep within its byte caps. */
  searchCut: boolean;
  loading: boolean;
  searching: boolean;
  error: string;
  loadOlder: () => void;
  refresh: () => void;
  clear: () => Promise<void>;
}

function choose(files: readonly LogFileInfo[], wanted: string): string {
  return files.some((file) => file.id === wanted) ? wanted : (files[0]?.id ?? DEFAULT_FILE_ID);
}

export function useRawLog({
  active,
  keyword,
  listRef,
  memoryRef,
}: {
  active: boolean;
  keyword: string;
  listRef: RefObject<HTMLDivElement | null>;
  memoryRef: RefObject<ScrollMemory>;
}): RawLog {
  const [files, setFiles] = useState<LogFileInfo[]>([]);
  const [selectedId, setSelectedId] = useState(DEFAULT_FILE_ID);
  const [page, setPage] = useState<LogPage | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const term = keyword.trim();

  // The loaded page, set with it by the load; the term for the scroll handler.
  const pageRef = useRef(page);
  const termRef = useRef(term);
  useEffect(() => {
    termRef.current = term;
  }, [term]);
  const listAsked = useRef(false);
  const pageLoads = useRef(new Latest());
  const loadingFile = useRef<string | null>(null);
  const olderLoading = useRef(false);
  const fillingStopped = useRef(false);
  const stickAfterLoad = useRef(false);
  const scrollIntent = useRef<ScrollIntent | null>(null);

  const listFiles = useCallback(async (): Promise<LogFileInfo[]> => {
    setError("");
    try {
      const list = await BackendApi.listLogFiles();
      setFiles(list);
      return list;
    } catch (failure) {
      setError(errorText(failure));
      console.error("读取日志文件列表失败:", failure);
      return [];
    }
  }, []);

  // Only the latest load counts; an answer for a file left meanwhile is dropped.
  const loadPage = useCallback(
    async (fileId: string, beforeOffset: number | null, options: LoadOptions = {}) => {
      const current = pageLoads.current.start();
      loadingFile.current = fileId;
      setLoading(true);
      setError("");
      try {
        const next = await BackendApi.getLogFilePage(fileId, beforeOffset ?? undefined, PAGE_LINES);
        if (!current()) return;
        const loaded = pageRef.current;
        const merged = mergePage(loaded, next, options.prepend === true, beforeOffset);
        const list = listRef.current;
        if (merged !== next && list) {
          scrollIntent.current = { keepFrom: { height: list.scrollHeight, top: list.scrollTop } };
        } else if (options.stickToBottom) {
          scrollIntent.current = { bottom: true };
        }
        pageRef.current = merged;
        setPage(merged);
        setFiles((current) => current.map((file) => (file.id === next.file.id ? next.file : file)));
        fillingStopped.current = false;
      } catch (failure) {
        if (!current()) return;
        if (options.filling) fillingStopped.current = true;
        setError(errorText(failure));
        console.error("读取原始日志分页失败:", failure);
      } finally {
        if (current()) {
          loadingFile.current = null;
          setLoading(false);
        }
      }
    },
    [listRef],
  );

  // Entering the view, choosing a file, a new list: show the chosen file's newest page.
  useEffect(() => {
    if (!active || !inDesktopShell()) return;
    let left = false;
    void (async () => {
      let list = files;
      if (list.length === 0 && !listAsked.current) {
        listAsked.current = true;
        list = await listFiles();
        if (left) return;
      }
      const target = choose(list, selectedId);
      if (target !== selectedId) {
        setSelectedId(target);
        return;
      }
      if (pageRef.current?.file.id === target || loadingFile.current === target) return;
      const memory = memoryRef.current;
      if (memory.files[target] === undefined) {
        stickAfterLoad.current = true;
        delete memory.views.raw;
      }
      void loadPage(target, null);
    })();
    return () => {
      left = true;
    };
  }, [active, files, selectedId, page?.file.id, listFiles, loadPage, memoryRef]);

  // The scroll position that a load asked for, once its lines are laid out.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !page) return;
    const intent = scrollIntent.current;
    scrollIntent.current = null;
    if (stickAfterLoad.current || (intent && "bottom" in intent)) {
      stickAfterLoad.current = false;
      scrollToBottom(list);
      memoryRef.current.files[page.file.id] = list.scrollTop;
    } else if (intent) {
      list.scrollTop = list.scrollHeight - intent.keepFrom.height + intent.keepFrom.top;
    }
  }, [page, listRef, memoryRef]);

  const pageEntries = useMemo(() => groupRawLogEntries(page?.lines ?? [], page?.file.id ?? "raw"), [page]);

  const loadOlder = useCallback(() => {
    const before = olderPageOffset(pageRef.current);
    if (before === null || termRef.current || loadingFile.current !== null || olderLoading.current) return;
    olderLoading.current = true;
    void loadPage(pageRef.current!.file.id, before, { prepend: true }).finally(() => {
      olderLoading.current = false;
    });
  }, [loadPage]);

  // A newest page too short to show a few entries grows by older pages.
  useEffect(() => {
    if (!active || term || loading || fillingStopped.current || !page || page.file.id !== selectedId) return;
    const before = olderPageOffset(page);
    if (before === null || pageEntries.length >= FILL_ENTRIES) return;
    // Each load's answer decides whether another is needed: the chain of renders is the filling.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void loadPage(page.file.id, before, { prepend: true, filling: true });
  }, [active, term, loading, page, pageEntries, selectedId, loadPage]);

  // The runtime log is read again while it is shown, keeping to its end when the list was there.
  useEffect(() => {
    if (!active || selectedId !== RUNTIME_LOG_ID || term || loading) return;
    const timer = window.setTimeout(() => {
      const list = listRef.current;
      void loadPage(RUNTIME_LOG_ID, null, { stickToBottom: !list || nearBottom(list, TAIL_STICK_PX) });
    }, TAIL_EVERY_MS);
    return () => window.clearTimeout(timer);
  }, [active, selectedId, term, loading, listRef, loadPage]);

  // The search runs once the keyword has settled for a moment; a newer keyword,
  // file or refresh overtakes it, and only its answer is shown.
  const search = useLoad(
    async (signal): Promise<LogSearchResult | null> => {
      if (!term || !active || !inDesktopShell()) return null;
      await delay(SEARCH_DELAY_MS, signal);
      try {
        return await BackendApi.searchLogFile(selectedId, term, SEARCH_LIMIT);
      } catch (failure) {
        console.error("搜索原始日志失败:", failure);
        throw failure;
      }
    },
    [active, term, selectedId],
  );
  const searchResult = search.data ?? null;
  const reloadSearch = search.reload;
  const shownError = error || search.error || "";

  // A result for another file or keyword is not shown while its successor is awaited.
  const searchCurrent = searchResult !== null && searchResult.file.id === selectedId && searchResult.keyword === term;
  const entries = useMemo(() => {
    if (!term) return pageEntries;
    return searchCurrent ? searchEntries(searchResult!.entries, selectedId) : [];
  }, [term, pageEntries, searchCurrent, searchResult, selectedId]);

  const refresh = useCallback(() => {
    if (!inDesktopShell()) return;
    void loadPage(selectedId, null, { stickToBottom: true });
    reloadSearch();
  }, [loadPage, selectedId, reloadSearch]);

  const clear = useCallback(async () => {
    if (!inDesktopShell()) return;
    try {
      await BackendApi.clearLogs();
    } catch (failure) {
      setError(errorText(failure));
      console.error("清空原始日志失败:", failure);
      return;
    }
    const list = await listFiles();
    const target = choose(list, selectedId);
    setSelectedId(target);
    await loadPage(target, null, { stickToBottom: true });
    reloadSearch();
  }, [listFiles, loadPage, selectedId, reloadSearch]);

  const selectFile = useCallback((id: string) => setSelectedId(id), []);

  return {
    files,
    selectedId,
    selectFile,
    selectedFile: files.find((file) => file.id === selectedId),
    page,
    entries,
    pageEntries,
    searchResult,
    searchCut: term !== "" && searchCurrent && searchResult!.cut,
    loading,
    searching: term !== "" && (search.loading || (!searchCurrent && !shownError)),
    error: shownError,
    loadOlder,
    refresh,
    clear,
  };
}
