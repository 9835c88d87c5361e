// The chat view's state for one visit of the logs page: the newest lines of
// the gateway's logs, the transcript records and turns, the trace events of
// opened turns, the filters, and the loads that keep them (on entering the
// view, on "刷新排查", on a changed filter, and older ones on scrolling up).

import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BackendApi, inDesktopShell } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import { Latest } from "../../../lib/latest";
import { type ScrollMemory, scrollToBottom } from "../scrollMemory";
import { ALL, agentOptions, buildCards, type ChatDiagnosisCard, type ChatFilters, sessionOptions } from "./chatCards";
import { CHAT_LOG_FILES, type ChatSessionGroup, chatGroupsOf } from "./chatEvents";
import type { ChatTraceEvent, ChatTranscriptRecord, ChatTranscriptTurn, LogPage } from "../../../lib/types";

export const CHAT_PAGE_LINES = 140;
export const CHAT_WINDOW_LINES = 4000;
export const TRANSCRIPT_PAGE = 80;
const KEYWORD_DELAY_MS = 250;

type ChatFileId = (typeof CHAT_LOG_FILES)[number];
type HeldPages = Partial<Record<ChatFileId, LogPage>>;

interface Listing<T> {
  items: T[];
  nextOffset: number | null;
  hasMore: boolean;
}

const NOTHING_HELD = { items: [], nextOffset: null, hasMore: false };

export interface ChatLog {
  cards: ChatDiagnosisCard[];
  groups: ChatSessionGroup[];
  pagesHeld: boolean;
  agents: string[];
  sessions: string[];
  agent: string;
  session: string;
  setAgent: (agent: string) => void;
  setSession: (session: string) => void;
  /** A keyword, agent or session filter is set. */
  filtering: boolean;
  logsLoading: boolean;
  error: string;
  openKeys: ReadonlySet<string>;
  toggleCard: (card: ChatDiagnosisCard) => void;
  traces: Readonly<Record<string, ChatTraceEvent[]>>;
  tracesLoading: ReadonlySet<string>;
  refresh: () => void;
  loadOlder: () => void;
}

function pageOf<T>(answer: { next_offset: number | null; has_more: boolean }, items: T[]): Listing<T> {
  return { items, nextOffset: answer.next_offset, hasMore: answer.has_more };
}

export function useChatLog({
  active,
  keyword,
  listRef,
  memoryRef,
}: {
  active: boolean;
  keyword: string;
  listRef: RefObject<HTMLDivElement | null>;
  memoryRef: RefObject<ScrollMemory>;
}): ChatLog {
  const [pages, setPages] = useState<HeldPages>({});
  const [records, setRecords] = useState<Listing<ChatTranscriptRecord>>(NOTHING_HELD);
  const [turns, setTurns] = useState<Listing<ChatTranscriptTurn>>(NOTHING_HELD);
  const [logsLoading, setLogsLoading] = useState(false);
  const [error, setError] = useState("");
  const [agent, setAgentValue] = useState(ALL);
  const [session, setSession] = useState(ALL);
  const [openKeys, setOpenKeys] = useState<ReadonlySet<string>>(new Set());
  const [traces, setTraces] = useState<Record<string, ChatTraceEvent[]>>({});
  const [tracesLoading, setTracesLoading] = useState<ReadonlySet<string>>(new Set());
  const term = keyword.trim();

  // What the loads read without waiting for a render.
  const pagesRef = useRef(pages);
  const recordsRef = useRef(records);
  const turnsRef = useRef(turns);
  const logsBusy = useRef(false);
  const recordsBusy = useRef(false);
  const turnsBusy = useRef(false);
  const olderBusy = useRef(false);
  const recordsAsked = useRef(false);
  const logLoads = useRef(new Latest());
  const recordLoads = useRef(new Latest());
  const turnLoads = useRef(new Latest());
  const stickAfterLogs = useRef(false);
  const keepFrom = useRef<{ height: number; top: number } | null>(null);
  const filtersRef = useRef({ term, agent, session });
  useEffect(() => {
    filtersRef.current = { term, agent, session };
  }, [term, agent, session]);

  const loadLogs = useCallback(
    async (older?: Partial<Record<ChatFileId, number>>) => {
      // A load started later (a refresh) owns the lines: an older answer arriving
      // after it would glue stale lines onto the fresh page.
      const current = logLoads.current.start();
      logsBusy.current = true;
      setLogsLoading(true);
      setError("");
      try {
        // Only the files the back end lists: OpenClaw's runtime log is there only
        // once the gateway has written one, and asking for it before would fail the whole read.
        let ids: ChatFileId[];
        if (older) ids = CHAT_LOG_FILES.filter((id) => older[id] !== undefined);
        else {
          const listed = await BackendApi.listLogFiles();
          ids = CHAT_LOG_FILES.filter((id) => listed.some((file) => file.id === id));
        }
        const answers = await Promise.all(ids.map((id) => BackendApi.getLogFilePage(id, older?.[id], CHAT_PAGE_LINES)));
        if (!current()) return;
        const held = pagesRef.current;
        const next: HeldPages = older ? { ...held } : {};
        answers.forEach((answer, index) => {
          const id = ids[index];
          const before = held[id];
          next[id] =
            older && before
              ? {
                  ...answer,
                  lines: [...answer.lines, ...before.lines],
                  bytes_read: before.bytes_read + answer.bytes_read,
                }
              : answer;
        });
        const list = listRef.current;
        if (older && list) keepFrom.current = { height: list.scrollHeight, top: list.scrollTop };
        pagesRef.current = next;
        setPages(next);
      } catch (failure) {
        if (!current()) return;
        setError(errorText(failure));
        console.error("读取聊天排查日志失败:", failure);
      } finally {
        if (current()) {
          logsBusy.current = false;
          setLogsLoading(false);
        }
      }
    },
    [listRef],
  );

  const loadRecords = useCallback(async (offset: number, append: boolean) => {
    const current = recordLoads.current.start();
    recordsBusy.current = true;
    try {
      const answer = await BackendApi.listChatTranscriptRecords(offset, TRANSCRIPT_PAGE);
      if (!current()) return;
      const page = pageOf(answer, answer.records);
      const next = append ? { ...page, items: [...recordsRef.current.items, ...page.items] } : page;
      recordsRef.current = next;
      setRecords(next);
    } catch (failure) {
      if (!current()) return;
      setError(errorText(failure));
      console.error("读取聊天 transcript 摘要失败:", failure);
    } finally {
      if (current()) recordsBusy.current = false;
    }
  }, []);

  const loadTurns = useCallback(async (offset: number, append: boolean) => {
    const current = turnLoads.current.start();
    turnsBusy.current = true;
    const { term: shownTerm, agent: shownAgent, session: shownSession } = filtersRef.current;
    try {
      const answer = await BackendApi.listChatTranscriptTurns(
        offset,
        TRANSCRIPT_PAGE,
        shownTerm || undefined,
        shownAgent === ALL ? undefined : shownAgent,
        shownSession === ALL ? undefined : shownSession,
      );
      if (!current()) return;
      const page = pageOf(answer, answer.turns);
      const next = append ? { ...page, items: [...turnsRef.current.items, ...page.items] } : page;
      turnsRef.current = next;
      setTurns(next);
    } catch (failure) {
      if (!current()) return;
      setError(errorText(failure));
      console.error("读取聊天 transcript 记录失败:", failure);
    } finally {
      if (current()) turnsBusy.current = false;
    }
  }, []);

  const stickUnlessSaved = useCallback(() => {
    if (memoryRef.current.views.chat === undefined) stickAfterLogs.current = true;
  }, [memoryRef]);

  // Entering the view: the logs when none are held, the records once per entry.
  useEffect(() => {
    if (!active) {
      recordsAsked.current = false;
      return;
    }
    if (!inDesktopShell()) return;
    if (Object.keys(pagesRef.current).length === 0 && !logsBusy.current) {
      stickUnlessSaved();
      void loadLogs();
    }
    if (recordsRef.current.items.length === 0 && !recordsBusy.current && !recordsAsked.current) {
      recordsAsked.current = true;
      void loadRecords(0, false);
    }
  }, [active, loadLogs, loadRecords, stickUnlessSaved]);

  // Turns from the start on entering and on every change of keyword or filter;
  // a keyword waits until it has settled, and a newer change replaces a pending load.
  useEffect(() => {
    if (!active || !inDesktopShell()) return;
    if (!term) {
      void loadTurns(0, false);
      return;
    }
    const timer = window.setTimeout(() => void loadTurns(0, false), KEYWORD_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [active, term, agent, session, loadTurns]);

  // Where the loads asked the list to be once their lines are laid out.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    if (stickAfterLogs.current && Object.keys(pages).length > 0) {
      stickAfterLogs.current = false;
      scrollToBottom(list);
      memoryRef.current.views.chat = list.scrollTop;
    } else if (keepFrom.current) {
      list.scrollTop = list.scrollHeight - keepFrom.current.height + keepFrom.current.top;
      keepFrom.current = null;
    }
  }, [pages, listRef, memoryRef]);

  const refresh = useCallback(() => {
    if (!inDesktopShell()) return;
    stickUnlessSaved();
    void loadLogs();
    void loadRecords(0, false);
    void loadTurns(0, false);
  }, [loadLogs, loadRecords, loadTurns, stickUnlessSaved]);

  const loadOlder = useCallback(() => {
    if (olderBusy.current || !inDesktopShell()) return;
    const loads: Array<Promise<void>> = [];
    const held = Object.values(pagesRef.current);
    const heldLines = held.reduce((sum, page) => sum + (page?.lines.length ?? 0), 0);
    const older: Partial<Record<ChatFileId, number>> = {};
    for (const id of CHAT_LOG_FILES) {
      const page = pagesRef.current[id];
      if (page?.has_more && page.next_before_offset !== null) older[id] = page.next_before_offset;
    }
    if (!logsBusy.current && heldLines < CHAT_WINDOW_LINES && Object.keys(older).length > 0)
      loads.push(loadLogs(older));
    const { hasMore: recordsMore, nextOffset: recordsNext } = recordsRef.current;
    if (!recordsBusy.current && recordsMore && recordsNext !== null) loads.push(loadRecords(recordsNext, true));
    const { hasMore: turnsMore, nextOffset: turnsNext } = turnsRef.current;
    if (!turnsBusy.current && turnsMore && turnsNext !== null) loads.push(loadTurns(turnsNext, true));
    if (loads.length === 0) return;
    olderBusy.current = true;
    void Promise.all(loads).finally(() => {
      olderBusy.current = false;
    });
  }, [loadLogs, loadRecords, loadTurns]);

  const groups = useMemo(() => chatGroupsOf(CHAT_LOG_FILES.map((id) => pages[id])), [pages]);
  const agents = useMemo(() => agentOptions(records.items), [records.items]);
  // A filter whose value is no longer offered goes back to all.
  const shownAgent = agent === ALL || agents.includes(agent) ? agent : ALL;
  const sessions = useMemo(
    () => sessionOptions(records.items, groups, shownAgent),
    [records.items, groups, shownAgent],
  );
  const shownSession = session === ALL || sessions.includes(session) ? session : ALL;
  if (shownAgent !== agent) setAgentValue(shownAgent);
  if (shownSession !== session) setSession(shownSession);

  const filters: ChatFilters = useMemo(
    () => ({ agent: shownAgent, session: shownSession, keyword: term }),
    [shownAgent, shownSession, term],
  );
  const cards = useMemo(
    () => buildCards(turns.items, records.items.length > 0, groups, filters),
    [turns.items, records.items.length, groups, filters],
  );

  const loadTrace = useCallback(async (card: ChatDiagnosisCard) => {
    const turn = card.turn!;
    setTracesLoading((current) => new Set(current).add(card.key));
    let events: ChatTraceEvent[] = [];
    try {
      events = await BackendApi.getChatSessionTraceEvents(
        turn.session_key,
        turn.turn_started_ms ?? undefined,
        turn.turn_completed_ms ?? undefined,
      );
    } catch (failure) {
      console.error("读取会话轨迹失败:", failure);
    }
    setTraces((current) => ({ ...current, [card.key]: events }));
    setTracesLoading((current) => {
      const next = new Set(current);
      next.delete(card.key);
      return next;
    });
  }, []);

  const toggleCard = useCallback(
    (card: ChatDiagnosisCard) => {
      const opening = !openKeys.has(card.key);
      setOpenKeys((current) => {
        const next = new Set(current);
        if (!next.delete(card.key)) next.add(card.key);
        return next;
      });
      if (opening && card.turn && traces[card.key] === undefined && !tracesLoading.has(card.key) && inDesktopShell())
        void loadTrace(card);
    },
    [openKeys, traces, tracesLoading, loadTrace],
  );

  const setAgent = useCallback((value: string) => {
    setAgentValue(value);
    setSession(ALL);
  }, []);

  return {
    cards,
    groups,
    pagesHeld: Object.keys(pages).length > 0,
    agents,
    sessions,
    agent: shownAgent,
    session: shownSession,
    setAgent,
    setSession,
    filtering: term !== "" || shownAgent !== ALL || shownSession !== ALL,
    logsLoading,
    error,
    openKeys,
    toggleCard,
    traces,
    tracesLoading,
    refresh,
    loadOlder,
  };
}
