import { type RefObject, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Notice } from "../../../frame/ui/Notice";
import { StateMessage, type StateMessageProps } from "../../../frame/ui/StateMessage";
import { CollapsibleText } from "../CollapsibleText";
import { LOAD_MORE_THRESHOLD_PX, restoreOffset, type ScrollMemory, scrollToBottom } from "../scrollMemory";
import { showTimeStamps } from "./rawEntries";
import { windowIsFull } from "./rawPages";
import { summarizeTelegramIssues } from "./telegram";
import { TelegramSummaryCard } from "./TelegramSummaryCard";
import { TONE_CLASSES } from "./tones";
import { type RawLog, RUNTIME_LOG_ID } from "./useRawLog";

const NONE_OPEN: ReadonlySet<string> = new Set();

/** The chosen log file's entries (or the search's), oldest at the top. */
export function RawView({
  raw,
  keyword,
  memoryRef,
  listRef,
}: {
  raw: RawLog;
  keyword: string;
  memoryRef: RefObject<ScrollMemory>;
  listRef: RefObject<HTMLDivElement | null>;
}) {
  // Entries opened on this page of this file; another file or page starts closed.
  const pageKey = `${raw.selectedId}@${raw.page?.before_offset ?? "end"}`;
  const [opened, setOpened] = useState<{ key: string; ids: ReadonlySet<string> }>({ key: pageKey, ids: new Set() });
  if (opened.key !== pageKey) setOpened({ key: pageKey, ids: NONE_OPEN });
  const expanded = opened.key === pageKey ? opened.ids : NONE_OPEN;
  const searching = keyword.trim() !== "";
  const summary = useMemo(
    () => (raw.selectedId === RUNTIME_LOG_ID ? summarizeTelegramIssues(raw.pageEntries) : null),
    [raw.selectedId, raw.pageEntries],
  );

  // Back where this file was left in this visit, else at its end: only when
  // the view is entered (it is mounted anew each time); loads place the list themselves.
  const placed = useRef(false);
  useLayoutEffect(() => {
    if (placed.current) return;
    placed.current = true;
    const list = listRef.current;
    if (!list) return;
    const memory = memoryRef.current;
    const saved = memory.files[raw.selectedId] ?? memory.views.raw;
    if (saved !== undefined) {
      restoreOffset(list, saved);
    } else if (raw.page) {
      scrollToBottom(list);
      memory.files[raw.selectedId] = list.scrollTop;
    }
  }, [listRef, memoryRef, raw.page, raw.selectedId]);

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    memoryRef.current.files[raw.selectedId] = list.scrollTop;
    memoryRef.current.views.raw = list.scrollTop;
    if (list.scrollTop <= LOAD_MORE_THRESHOLD_PX) raw.loadOlder();
  };

  let state: StateMessageProps | null = null;
  if (searching && raw.searching) state = { state: "loading", text: "正在搜索原始日志..." };
  else if (raw.loading && !raw.page && raw.entries.length === 0)
    state = { state: "loading", text: "正在读取原始日志..." };
  // A file that could not be read is not an empty one: the error banner says what happened.
  else if (raw.entries.length === 0 && !raw.error)
    state = { state: "empty", text: searching ? "当前筛选条件下没有原始日志" : "当前日志文件暂无内容" };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {raw.error && (
        <Notice tone="error" className="mx-4 mt-4">
          读取原始日志失败：{raw.error}
        </Notice>
      )}
      {!searching && windowIsFull(raw.page) && (
        <Notice tone="warning" className="mx-4 mt-4">
          {
            "当前原始日志浏览模式只保留最近一段窗口，避免超大文件持续向上滚动时撑爆内存。 更早的日志请直接搜索关键词，或继续细化时间/内容后搜索。"
          }
        </Notice>
      )}
      {searching && raw.searchCut && (
        <Notice tone="warning" className="mx-4 mt-4" testId="raw-search-cut">
          搜索结果过大，已截短：过长的条目只显示开头，较早的匹配未列出。
        </Notice>
      )}
      <div
        ref={listRef}
        onScroll={onScroll}
        className="window-scroll min-h-0 flex-1 space-y-2 p-4"
        data-testid="raw-log-list"
      >
        {summary && <TelegramSummaryCard summary={summary} />}
        {state ? (
          <StateMessage {...state} />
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
                  setOpened((current) => {
                    const next = new Set(current.key === pageKey ? current.ids : NONE_OPEN);
                    if (!next.delete(entry.id)) next.add(entry.id);
                    return { key: pageKey, ids: next };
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
