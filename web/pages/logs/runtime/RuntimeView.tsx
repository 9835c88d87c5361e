import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { copyText as writeClipboard } from "../../../frame/clipboard";
import { LOAD_MORE_THRESHOLD_PX, restoreOffset, type ScrollMemory, scrollToBottom } from "../scrollMemory";
import { StateMessage } from "../../../frame/ui/StateMessage";
import { RuntimeRow } from "./RuntimeRow";
import { copyText } from "./runtimeLog";
import type { RuntimeLog } from "./useRuntimeLog";

const COPIED_LABEL_MS = 1600;

/** The front end's own log, newest at the bottom; scrolling to the top shows older entries. */
export function RuntimeView({ runtime, memoryRef }: { runtime: RuntimeLog; memoryRef: RefObject<ScrollMemory> }) {
  const listRef = useRef<HTMLDivElement>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const [copiedId, setCopiedId] = useState<number | null>(null);
  const keepFrom = useRef<{ height: number; top: number } | null>(null);
  const placed = useRef(false);
  const hasRows = runtime.shown.length > 0;

  // Back where the view was left in this visit, else at the newest entry once there are rows.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || placed.current) return;
    const memory = memoryRef.current;
    const saved = memory.views.runtime;
    if (saved !== undefined) {
      restoreOffset(list, saved);
      placed.current = true;
    } else if (hasRows) {
      scrollToBottom(list);
      memory.views.runtime = list.scrollTop;
      placed.current = true;
    }
  }, [hasRows, memoryRef]);

  // Older rows put above keep the visible ones in place.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !keepFrom.current) return;
    list.scrollTop = list.scrollHeight - keepFrom.current.height + keepFrom.current.top;
    keepFrom.current = null;
  }, [runtime.shown]);

  useEffect(() => {
    if (copiedId === null) return;
    const timer = window.setTimeout(() => setCopiedId(null), COPIED_LABEL_MS);
    return () => window.clearTimeout(timer);
  }, [copiedId]);

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    memoryRef.current.views.runtime = list.scrollTop;
    if (list.scrollTop > LOAD_MORE_THRESHOLD_PX || keepFrom.current) return;
    const height = list.scrollHeight;
    const top = list.scrollTop;
    if (runtime.showMore()) keepFrom.current = { height, top };
  };

  const toggle = useCallback((id: number) => {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);

  return (
    <div ref={listRef} onScroll={onScroll} className="window-scroll min-h-0 flex-1" data-testid="runtime-log-list">
      {hasRows ? (
        runtime.shown.map((entry) => (
          <RuntimeRow
            key={entry.id}
            entry={entry}
            expanded={expanded.has(entry.id)}
            onToggle={() => toggle(entry.id)}
            copied={copiedId === entry.id}
            onCopy={() => {
              writeClipboard(copyText(entry)).then(
                () => setCopiedId(entry.id),
                () => undefined,
              );
            }}
          />
        ))
      ) : (
        <StateMessage state="empty" text={runtime.filtering ? "当前筛选条件下没有日志" : "暂无日志记录"} />
      )}
    </div>
  );
}
