import { type RefObject, useLayoutEffect, useMemo, useRef } from "react";
import { Notice } from "../../../frame/ui/Notice";
import { StateMessage, type StateMessageProps } from "../../../frame/ui/StateMessage";
import { LOAD_MORE_THRESHOLD_PX, restoreOffset, type ScrollMemory, scrollToBottom } from "../scrollMemory";
import { ChatCard } from "./ChatCard";
import { shownTraceEvents } from "./chatCards";
import type { ChatLog } from "./useChatLog";

/** The chat troubleshooting cards: each turn with its log events, diagnosis and trace. */
export function ChatView({
  chat,
  memoryRef,
  listRef,
}: {
  chat: ChatLog;
  memoryRef: RefObject<ScrollMemory>;
  listRef: RefObject<HTMLDivElement | null>;
}) {
  const shownTraces = useMemo(
    () => Object.fromEntries(Object.entries(chat.traces).map(([key, events]) => [key, shownTraceEvents(events)])),
    [chat.traces],
  );

  // Back where the view was left in this visit, else at its end once logs are held;
  // only when the view is entered (it is mounted anew each time).
  const placed = useRef(false);
  useLayoutEffect(() => {
    if (placed.current) return;
    const list = listRef.current;
    if (!list) return;
    const memory = memoryRef.current;
    if (memory.views.chat !== undefined) {
      restoreOffset(list, memory.views.chat);
      placed.current = true;
    } else if (chat.pagesHeld) {
      scrollToBottom(list);
      memory.views.chat = list.scrollTop;
      placed.current = true;
    }
  }, [listRef, memoryRef, chat.pagesHeld]);

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    memoryRef.current.views.chat = list.scrollTop;
    if (list.scrollTop <= LOAD_MORE_THRESHOLD_PX) chat.loadOlder();
  };

  let state: StateMessageProps | null = null;
  if (chat.cards.length === 0) {
    if (chat.logsLoading && !chat.pagesHeld) state = { state: "loading", text: "正在分析聊天链路..." };
    // Under an error banner too: the banner says what failed, this what is shown.
    else
      state = {
        state: "empty",
        text: chat.filtering ? "当前筛选条件下没有命中的聊天日志" : "暂未识别到聊天链路日志",
      };
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {chat.error && (
        <Notice tone="error" className="mx-4 mt-4">
          读取聊天排查日志失败：{chat.error}
        </Notice>
      )}
      {chat.agentErrors.length > 0 && (
        <Notice tone="warning" className="mx-4 mt-4" testId="chat-agent-errors">
          <p>以下智能体的会话未能读取，其余智能体的会话照常显示：</p>
          {chat.agentErrors.map((text) => (
            <p key={text} className="break-all">
              {text}
            </p>
          ))}
        </Notice>
      )}
      <div
        ref={listRef}
        onScroll={onScroll}
        className="window-scroll min-h-0 flex-1 space-y-3 p-4"
        data-testid="chat-card-list"
      >
        {state ? (
          <StateMessage {...state} />
        ) : (
          chat.cards.map((card) => (
            <ChatCard
              key={card.key}
              card={card}
              open={chat.openKeys.has(card.key)}
              onToggle={() => chat.toggleCard(card)}
              trace={shownTraces[card.key]}
              traceLoading={chat.tracesLoading.has(card.key)}
            />
          ))
        )}
      </div>
    </div>
  );
}
