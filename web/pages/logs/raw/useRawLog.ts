// The raw view's state for one visit of the page: the log files, the chosen
// one with its loaded lines, the search in it, and the loads that keep them:
// the newest page on choosing a file, older pages on scrolling up or while too
// few entries show, the runtime log's tail every 1.5 s, and the search 250 ms
// after the keyword settles.

import { type RefObject, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BackendApi, inDesktopShell } from "../../../lib/api";
import { type Action, useAction } from "../../../lib/useAction";
import { delay, useLoad } from "../../../lib/useLoad";
import { usePoll } from "../../../lib/usePoll";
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
  /** Empties the log files; its failure stands beside its button. */
  clear: Action<[], string>;
}

function choose(files: readonly LogFileInfo[], wanted: string): string {
  return files.some((file) => file.id === wanted) ? wanted : (files[0]?.id ?? DEFAULT_FILE_ID);
}

/** The read's failure goes to the console with what was being read, and on to the page. */
function logged<T>(prefix: string): (failure: unknown) => T {
  return (failure) => {
    console.error(prefix, failure);
    throw failure;
  };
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
  const shell = inDesktopShell();
  const term = keyword.trim();
  // The view is read from its first showing in the visit on, and kept across view switches.
  const [entered, setEntered] = useState(false);
  if (active && !entered) setEntered(true);
  const [wanted, setWanted] = useState(DEFAULT_FILE_ID);
  // The page on which a filling load failed: filling resumes once a load changes the page.
  const [fillStoppedAt, setFillStoppedAt] = useState<LogPage | null>(null);
  const stickAfterLoad = useRef(false);
  const scrollIntent = useRef<ScrollIntent | null>(null);

  const files = useLoad(
    async () =>
      entered && shell ? BackendApi.listLogFiles().catch(logged<LogFileInfo[]>("读取日志文件列表失败:")) : [],
    [entered, shell],
  );
  // A failed list still lets the default file be read.
  const listed = entered && shell && (files.data !== undefined || files.error !== null);
  const selectedId = choose(files.data ?? [], wanted);

  // The chosen file's newest page; older pages are put in front of it as they come.
  const newest = useLoad(async (): Promise<LogPage | null> => {
    if (!listed) return null;
    const memory = memoryRef.current;
    if (memory.files[selectedId] === undefined) {
      stickAfterLoad.current = true;
      delete memory.views.raw;
    }
    return BackendApi.getLogFilePage(selectedId, undefined, PAGE_LINES).catch(logged<LogPage>("读取原始日志分页失败:"));
  }, [listed, selectedId, memoryRef]);
  // While another file's page is read, the one before is not shown as this file's.
  const page = newest.data?.file.id === selectedId ? newest.data : null;

  const older = useAction((fileId: string, before: number) => BackendApi.getLogFilePage(fileId, before, PAGE_LINES), {
    then: (next, _fileId, before) => {
      const list = listRef.current;
      if (list) scrollIntent.current = { keepFrom: { height: list.scrollHeight, top: list.scrollTop } };
      // A second answer for the same lines (a scroll that asked twice) is not put in front again.
      newest.set((loaded) =>
        olderPageOffset(loaded ?? null) === before ? mergePage(loaded ?? null, next, true, before) : loaded,
      );
    },
    failed: (text) => {
      console.error("读取原始日志分页失败:", text);
      return text;
    },
  });
  const loading = newest.loading || older.busy;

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

  const loadOlder = () => {
    const before = olderPageOffset(page);
    if (before === null || term || loading) return;
    void older.run(page!.file.id, before);
  };

  // A newest page too short to show a few entries grows by older pages; each
  // answer decides whether another is needed.
  const fillFrom = active && !term && !loading && page && page !== fillStoppedAt ? page : null;
  const fillBefore = fillFrom && pageEntries.length < FILL_ENTRIES ? olderPageOffset(fillFrom) : null;
  useEffect(() => {
    if (!fillFrom || fillBefore === null) return;
    void older.run(fillFrom.file.id, fillBefore).then((answer) => {
      if (answer === undefined) setFillStoppedAt(fillFrom);
    });
    // The run is the same action throughout; the page and offset start the next fill.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fillFrom, fillBefore]);

  // The runtime log is read again while it is shown, keeping to its end when the list was there.
  usePoll(
    async () => {
      if (!loading) {
        const list = listRef.current;
        if (!list || nearBottom(list, TAIL_STICK_PX)) scrollIntent.current = { bottom: true };
        await newest.reload();
      }
      return TAIL_EVERY_MS;
    },
    { active: active && selectedId === RUNTIME_LOG_ID && !term && listed, first: TAIL_EVERY_MS, deps: [selectedId] },
  );

  // The search runs once the keyword has settled for a moment; a newer keyword,
  // file or refresh overtakes it, and only its answer is shown.
  const search = useLoad(
    async (signal): Promise<LogSearchResult | null> => {
      if (!term || !active || !shell) return null;
      await delay(SEARCH_DELAY_MS, signal);
      return BackendApi.searchLogFile(selectedId, term, SEARCH_LIMIT).catch(
        logged<LogSearchResult>("搜索原始日志失败:"),
      );
    },
    [active, term, selectedId, shell],
  );
  const searchResult = search.data ?? null;
  const shownError = newest.error || older.error || files.error || search.error || "";

  // A result for another file or keyword is not shown while its successor is awaited.
  const searchCurrent = searchResult !== null && searchResult.file.id === selectedId && searchResult.keyword === term;
  const entries = useMemo(() => {
    if (!term) return pageEntries;
    return searchCurrent ? searchEntries(searchResult!.entries, selectedId) : [];
  }, [term, pageEntries, searchCurrent, searchResult, selectedId]);

  const refresh = () => {
    if (!shell) return;
    stickAfterLoad.current = true;
    older.clearOutcome();
    void newest.reload();
    void search.reload();
  };

  const clear = useAction(() => BackendApi.clearLogs(), {
    failed: (text) => {
      console.error("清空原始日志失败:", text);
      return `清空原始日志失败: ${text}`;
    },
    then: async () => {
      await files.reload();
      stickAfterLoad.current = true;
      await newest.reload();
      void search.reload();
    },
  });

  // Each file's entry as its latest page describes it.
  const shownFiles = useMemo(
    () => (files.data ?? []).map((file) => (page && file.id === page.file.id ? page.file : file)),
    [files.data, page],
  );

  return {
    files: shownFiles,
    selectedId,
    selectFile: setWanted,
    selectedFile: shownFiles.find((file) => file.id === selectedId),
    page,
    entries,
    pageEntries,
    searchResult,
    searchCut: term !== "" && searchCurrent && searchResult!.cut,
    loading: loading || (entered && files.loading),
    searching: term !== "" && (search.loading || (!searchCurrent && !shownError)),
    error: shownError,
    loadOlder,
    refresh,
    clear,
  };
}
