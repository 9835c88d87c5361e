import { AlertTriangle } from "lucide-react";
import { type RefObject, useEffect, useLayoutEffect, useMemo, useState } from "react";
import { CollapsibleText } from "../CollapsibleText";
import { LOAD_MORE_THRESHOLD_PX, restoreOffset, type ScrollMemory, scrollToBottom } from "../scrollMemory";
import { StateMessage } from "../StateMessage";
import { showTimeStamps } from "./rawEntries";
import { windowIsFull } from "./rawPages";
import { summarizeTelegramIssues } from "./telegram";
import { TelegramSummaryCard } from "./TelegramSummaryCard";
import { TONE_CLASSES } from "./tones";
import { type RawLog, RUNTIME_LOG_ID } from "./useRawLog";

/** The chosen log file's entries (or the search's), oldest at the top. */
export function RawView({
  raw,
  keyword,
  memory,
  listRef,
}: {
  raw: RawLog;
  keyword: string;
  memory: ScrollMemory;
  listRef: RefObject<HTMLDivElement | null>;
}) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const searching = keyword.trim() !== "";
  const summary = useMemo(
    () => (raw.selectedId === RUNTIME_LOG_ID ? summarizeTelegramIssues(raw.pageEntries) : null),
    [raw.selectedId, raw.pageEntries],
  );

  useEffect(() => setExpanded(new Set()), [raw.selectedId, raw.page?.before_offset]);

  // Back where this file was left in this visit, else at its end.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const saved = memory.files[raw.selectedId] ?? memory.views.raw;
    if (saved !== undefined) {
      restoreOffset(list, saved);
    } else if (raw.page) {
      scrollToBottom(list);
      memory.files[raw.selectedId] = list.scrollTop;
    }
    // Only when the view is entered; loads place the list themselves.
  }, []);

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    memory.files[raw.selectedId] = list.scrollTop;
    memory.views.raw = list.scrollTop;
    if (list.scrollTop <= LOAD_MORE_THRESHOLD_PX) raw.loadOlder();
  };

  let state: { loading: boolean; text: string } | null = null;
  if (searching && raw.searching) state = { loading: true, text: "正在搜索原始日志..." };
  else if (raw.loading && !raw.page && raw.entries.length === 0) state = { loading: true, text: "正在读取原始日志..." };
  // A file that could not be read is not an empty one: the error banner says what happened.
  else if (raw.entries.length === 0 && !raw.error)
    state = { loading: false, text: searching ? "当前筛选条件下没有原始日志" : "当前日志文件暂无内容" };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {raw.error && (
        <div
          className="mx-4 mt-4 flex items-start gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
          role="alert"
        >
          <AlertTriangle size={16} className="mt-0.5 shrink-0" />
          <span className="break-all">读取原始日志失败：{raw.error}</span>
        </div>
      )}
      {!searching && windowIsFull(raw.page) && (
        <div className="mx-4 mt-4 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-xs leading-5 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200">
          {
            "当前原始日志浏览模式只保留最近一段窗口，避免超大文件持续向上滚动时撑爆内存。 更早的日志请直接搜索关键词，或继续细化时间/内容后搜索。"
          }
        </div>
      )}
      <div
        ref={listRef}
        onScroll={onScroll}
        className="window-scroll min-h-0 flex-1 space-y-2 p-4"
        data-testid="raw-log-list"
      >
        {summary && <TelegramSummaryCard summary={summary} />}
        {state ? (
          <StateMessage loading={state.loading} text={state.text} />
        ) : (
          raw.entries.map((entry) => (
            <div
              key={entry.id}
              className={`rounded-lg border px-3 py-2 ${TONE_CLASSES[entry.tone]}`}
              data-tone={entry.tone}
              data-testid="raw-log-entry"
            >
              <CollapsibleText
                text={entry.text}
                show={showTimeStamps}
                expanded={expanded.has(entry.id)}
                onToggle={() =>
                  setExpanded((current) => {
                    const next = new Set(current);
                    if (!next.delete(entry.id)) next.add(entry.id);
                    return next;
                  })
                }
              />
            </div>
          ))
        )}
      </div>
    </div>
  );
}
