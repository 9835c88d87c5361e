// The chat view's state for one visit of the logs page: the newest lines of
// the gateway's logs, the transcript records and turns, the trace events of
// opened turns, the filters, and the loads that keep them (on entering the
// view, on "刷新排查", on a changed filter, and older ones on scrolling up).

import { type RefObject, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BackendApi, inDesktopShell } from "../../../lib/api";
import { useAction } from "../../../lib/useAction";
import { delay, useLoad } from "../../../lib/useLoad";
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
  /** Agents whose session database could not be read, as the back end words them. */
  agentErrors: string[];
}

const NOTHING_HELD = { items: [], nextOffset: null, hasMore: false, agentErrors: [] };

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
  /** One line per agent whose sessions could not be read; the other agents are shown. */
  agentErrors: string[];
  openKeys: ReadonlySet<string>;
  toggleCard: (card: ChatDiagnosisCard) => void;
  traces: Readonly<Record<string, ChatTraceEvent[]>>;
  tracesLoading: ReadonlySet<string>;
  refresh: () => void;
  loadOlder: () => void;
}

function pageOf<T>(
  answer: { next_offset: number | null; has_more: boolean; agent_errors: string[] },
  items: T[],
): Listing<T> {
  return { items, nextOffset: answer.next_offset, hasMore: answer.has_more, agentErrors: answer.agent_errors };
}

/** The read's failure goes to the console with what was being read, and on to the page. */
function logged(prefix: string): (failure: unknown) => never {
  return (failure) => {
    console.error(prefix, failure);
    throw failure;
  };
}

/** Never resolves; fails once the signal is aborted. */
function untilAborted(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => signal.addEventListener("abort", () => reject(signal.reason), { once: true }));
}

const LOGS_FAILED = "读取聊天排查日志失败:";
const RECORDS_FAILED = "读取聊天 transcript 摘要失败:";
const TURNS_FAILED = "读取聊天 transcript 记录失败:";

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
  const shell = inDesktopShell();
  const term = keyword.trim();
  // The logs and the records are read on the first entry into the view, and
  // again on a later entry while they hold nothing (an empty or failed answer
  // is asked again then, or by "刷新排查").
  const [logsEntry, setLogsEntry] = useState(0);
  const [recordsEntry, setRecordsEntry] = useState(0);
  const [wasActive, setWasActive] = useState(false);
  const [agent, setAgentValue] = useState(ALL);
  const [session, setSession] = useState(ALL);
  const [openKeys, setOpenKeys] = useState<ReadonlySet<string>>(new Set());
  const [traces, setTraces] = useState<Record<string, ChatTraceEvent[]>>({});
  const [tracesLoading, setTracesLoading] = useState<ReadonlySet<string>>(new Set());
  const stickAfterLogs = useRef(false);
  const keepFrom = useRef<{ height: number; top: number } | null>(null);

  // The newest lines of the gateway's logs; older ones are put in front as they come.
  const logs = useLoad(async (): Promise<HeldPages> => {
    if (logsEntry === 0 || !shell) return {};
    if (memoryRef.current.views.chat === undefined) stickAfterLogs.current = true;
    // Only the files the back end lists: OpenClaw's runtime log is there only
    // once the gateway has written one, and asking for it before would fail the whole read.
    const listed = await BackendApi.listLogFiles().catch(logged(LOGS_FAILED));
    const ids = CHAT_LOG_FILES.filter((id) => listed.some((file) => file.id === id));
    const answers = await Promise.all(ids.map((id) => BackendApi.getLogFilePage(id, undefined, CHAT_PAGE_LINES))).catch(
      logged(LOGS_FAILED),
    );
    return Object.fromEntries(ids.map((id, index) => [id, answers[index]]));
  }, [logsEntry, shell, memoryRef]);
  const pages = useMemo(() => logs.data ?? {}, [logs.data]);

  const records = useLoad(async (): Promise<Listing<ChatTranscriptRecord>> => {
    if (recordsEntry === 0 || !shell) return NOTHING_HELD;
    const answer = await BackendApi.listChatTranscriptRecords(0, TRANSCRIPT_PAGE).catch(logged(RECORDS_FAILED));
    return pageOf(answer, answer.records);
  }, [recordsEntry, shell]);
  const recordItems = records.data?.items ?? NOTHING_HELD.items;

  if (active !== wasActive) {
    setWasActive(active);
    if (active && (logsEntry === 0 || (!logs.loading && Object.keys(logs.data ?? {}).length === 0)))
      setLogsEntry(logsEntry + 1);
    if (active && (recordsEntry === 0 || (!records.loading && recordItems.length === 0)))
      setRecordsEntry(recordsEntry + 1);
  }

  // Turns from the start on entering and on every change of keyword or filter;
  // a keyword waits until it has settled, and a newer change overtakes a pending load.
  const turns = useLoad(
    async (signal): Promise<Listing<ChatTranscriptTurn>> => {
      if (!shell) return NOTHING_HELD;
      // Hidden, the turns held stay as they are until the view is shown again, which reads anew.
      if (!active) await untilAborted(signal);
      if (term) await delay(KEYWORD_DELAY_MS, signal);
      const answer = await BackendApi.listChatTranscriptTurns(
        0,
        TRANSCRIPT_PAGE,
        term || undefined,
        agent === ALL ? undefined : agent,
        session === ALL ? undefined : session,
      ).catch(logged(TURNS_FAILED));
      return pageOf(answer, answer.turns);
    },
    [active, shell, term, agent, session],
  );
  const turnItems = turns.data?.items ?? NOTHING_HELD.items;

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

  // Older log lines, records and turns at once, each put in front of (or after)
  // the list it was asked for; a list replaced meanwhile takes none of it.
  const older = useAction(async () => {
    const loads: Array<Promise<void>> = [];
    const heldLines = Object.values(pages).reduce((sum, page) => sum + (page?.lines.length ?? 0), 0);
    const offsets: Partial<Record<ChatFileId, number>> = {};
    for (const id of CHAT_LOG_FILES) {
      const page = pages[id];
      if (page?.has_more && page.next_before_offset !== null) offsets[id] = page.next_before_offset;
    }
    const ids = CHAT_LOG_FILES.filter((id) => offsets[id] !== undefined);
    if (!logs.loading && heldLines < CHAT_WINDOW_LINES && ids.length > 0) {
      const base = logs.data;
      loads.push(
        Promise.all(ids.map((id) => BackendApi.getLogFilePage(id, offsets[id], CHAT_PAGE_LINES)))
          .catch(logged(LOGS_FAILED))
          .then((answers) => {
            const list = listRef.current;
            if (list) keepFrom.current = { height: list.scrollHeight, top: list.scrollTop };
            logs.set((held) => {
              if (held !== base || !held) return held;
              const next = { ...held };
              answers.forEach((answer, index) => {
                const before = held[ids[index]];
                next[ids[index]] = before
                  ? {
                      ...answer,
                      lines: [...answer.lines, ...before.lines],
                      bytes_read: before.bytes_read + answer.bytes_read,
                    }
                  : answer;
              });
              return next;
            });
          }),
      );
    }
    const heldRecords = records.data;
    if (!records.loading && heldRecords?.hasMore && heldRecords.nextOffset !== null) {
      loads.push(
        BackendApi.listChatTranscriptRecords(heldRecords.nextOffset, TRANSCRIPT_PAGE)
          .catch(logged(RECORDS_FAILED))
          .then((answer) =>
            records.set((held) =>
              held === heldRecords ? { ...pageOf(answer, [...held.items, ...answer.records]) } : held,
            ),
          ),
      );
    }
    const heldTurns = turns.data;
    if (!turns.loading && heldTurns?.hasMore && heldTurns.nextOffset !== null) {
      loads.push(
        BackendApi.listChatTranscriptTurns(
          heldTurns.nextOffset,
          TRANSCRIPT_PAGE,
          term || undefined,
          agent === ALL ? undefined : agent,
          session === ALL ? undefined : session,
        )
          .catch(logged(TURNS_FAILED))
          .then((answer) =>
            turns.set((held) => (held === heldTurns ? pageOf(answer, [...held.items, ...answer.turns]) : held)),
          ),
      );
    }
    await Promise.all(loads);
  });

  const refresh = useCallback(() => {
    if (!inDesktopShell()) return;
    // The refresh owns the lines from here on: an older page asked before it is
    // not put in front of the lines it is about to replace.
    logs.set((held) => held && { ...held });
    void logs.reload();
    void records.reload();
    void turns.reload();
  }, [logs, records, turns]);

  const loadOlder = () => {
    if (!older.busy && shell) void older.run();
  };

  const groups = useMemo(() => chatGroupsOf(CHAT_LOG_FILES.map((id) => pages[id])), [pages]);
  const agents = useMemo(() => agentOptions(recordItems), [recordItems]);
  // A filter whose value is no longer offered goes back to all.
  const shownAgent = agent === ALL || agents.includes(agent) ? agent : ALL;
  const sessions = useMemo(() => sessionOptions(recordItems, groups, shownAgent), [recordItems, groups, shownAgent]);
  const shownSession = session === ALL || sessions.includes(session) ? session : ALL;
  if (shownAgent !== agent) setAgentValue(shownAgent);
  if (shownSession !== session) setSession(shownSession);

  const filters: ChatFilters = useMemo(
    () => ({ agent: shownAgent, session: shownSession, keyword: term }),
    [shownAgent, shownSession, term],
  );
  const recordErrors = records.data?.agentErrors;
  const turnErrors = turns.data?.agentErrors;
  const agentErrors = useMemo(
    () => [...new Set([...(recordErrors ?? []), ...(turnErrors ?? [])])],
    [recordErrors, turnErrors],
  );

  const cards = useMemo(
    () => buildCards(turnItems, recordItems.length > 0, groups, filters),
    [turnItems, recordItems.length, groups, filters],
  );

  const loadTrace = useCallback(async (card: ChatDiagnosisCard) => {
    const turn = card.turn!;
    setTracesLoading((current) => new Set(current).add(card.key));
    const events = await BackendApi.getChatSessionTraceEvents(
      turn.session_key,
      turn.turn_started_ms ?? undefined,
      turn.turn_completed_ms ?? undefined,
    ).catch((failure: unknown) => {
      console.error("读取会话轨迹失败:", failure);
      return [];
    });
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
    logsLoading: logsEntry > 0 && logs.loading,
    error: logs.error ?? older.error ?? records.error ?? turns.error ?? "",
    agentErrors,
    openKeys,
    toggleCard,
    traces,
    tracesLoading,
    refresh,
    loadOlder,
  };
}
