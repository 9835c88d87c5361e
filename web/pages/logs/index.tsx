// The logs page: the front end's own log aggregated ("聚合日志"), the back
// end's log files read page by page ("原始日志") and the chat troubleshooting
// view over the gateway's logs and the chat transcripts ("聊天排查"), with one
// keyword field for all three. Everything here lasts for one visit of the page.

import { Download, RefreshCw, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { Card } from "../../frame/ui/Card";
import { Outcome } from "../../frame/ui/Outcome";
import { Tabs } from "../../frame/ui/Tabs";
import { ToolButton } from "../../frame/ui/ToolButton";
import { Select } from "../../frame/Select";
import { useAction } from "../../lib/useAction";
import { ALL, chatExportFileName, chatExportText } from "./chat/chatCards";
import { ChatView } from "./chat/ChatView";
import { useChatLog } from "./chat/useChatLog";
import { saveTextDownload, utcDateStamp } from "./download";
import { KeywordField } from "./KeywordField";
import { LogsToolbar } from "./LogsToolbar";
import { RawView } from "./raw/RawView";
import { useRawLog } from "./raw/useRawLog";
import { RuntimeView } from "./runtime/RuntimeView";
import { exportFileName, exportText, LEVEL_OPTIONS, type LevelFilter } from "./runtime/runtimeLog";
import { useRuntimeLog } from "./runtime/useRuntimeLog";
import { type LogsView, newScrollMemory } from "./scrollMemory";

const VIEWS: Array<{ id: LogsView; label: string }> = [
  { id: "runtime", label: "聚合日志" },
  { id: "raw", label: "原始日志" },
  { id: "chat", label: "聊天排查" },
];

const PLACEHOLDERS: Record<LogsView, string> = {
  runtime: "筛选关键词",
  raw: "筛选原始日志关键词",
  chat: "按聊天内容筛选，如用户问题或回复片段",
};

export default function LogsPage() {
  const [view, setView] = useState<LogsView>("runtime");
  const [keyword, setKeyword] = useState("");
  const memoryRef = useRef(newScrollMemory());
  const rawListRef = useRef<HTMLDivElement>(null);
  const runtime = useRuntimeLog(keyword);
  const raw = useRawLog({ active: view === "raw", keyword, listRef: rawListRef, memoryRef });
  const chatListRef = useRef<HTMLDivElement>(null);
  const chat = useChatLog({ active: view === "chat", keyword, listRef: chatListRef, memoryRef });

  // An export's word belongs to the log it saved: another view or file shows none.
  const shownLog = view === "raw" ? `raw:${raw.selectedFile?.id ?? ""}` : view;
  const exportAction = useAction(
    async (_log: string) => {
      const date = utcDateStamp();
      if (view === "runtime") return saveTextDownload(exportFileName(date), exportText(runtime.filtered));
      if (view === "chat") return saveTextDownload(chatExportFileName(date), chatExportText(chat.cards));
      const text = raw.entries.map((entry) => entry.text).join("\n\n");
      return saveTextDownload(`${raw.selectedFile?.label ?? "raw-log"}-${date}.txt`, text);
    },
    { done: (path) => `日志已导出到 ${path}`, failed: "导出日志失败: " },
  );
  const exportLogs = () => void exportAction.run(shownLog);
  const exported = <Outcome of={exportAction} when={(log) => log === shownLog} compact testId="logs-export-message" />;

  const actions =
    view === "chat" ? (
      <>
        <ToolButton icon={RefreshCw} label="刷新排查" onClick={chat.refresh} spinning={chat.logsLoading} />
        <ToolButton icon={Download} label="导出排查" onClick={exportLogs} disabled={exportAction.busy} />
      </>
    ) : view === "raw" ? (
      <>
        <ToolButton icon={RefreshCw} label="刷新日志" onClick={raw.refresh} spinning={raw.loading} />
        <ToolButton
          icon={Trash2}
          label="清空原始日志"
          onClick={() => void raw.clear.run()}
          tone="danger"
          disabled={raw.clear.busy}
        />
        <ToolButton icon={Download} label="导出日志" onClick={exportLogs} disabled={exportAction.busy} />
      </>
    ) : (
      <>
        <ToolButton icon={Trash2} label="清空日志" onClick={runtime.clear} tone="danger" />
        <ToolButton icon={Download} label="导出日志" onClick={exportLogs} disabled={exportAction.busy} />
      </>
    );

  const filters =
    view === "chat" ? (
      <>
        <Select
          aria-label="代理"
          value={chat.agent}
          onChange={(event) => chat.setAgent(event.target.value)}
          className="h-9 min-w-32"
        >
          <option value={ALL}>全部代理</option>
          {chat.agents.map((agent) => (
            <option key={agent} value={agent}>
              {agent}
            </option>
          ))}
        </Select>
        <Select
          aria-label="会话"
          value={chat.session}
          onChange={(event) => chat.setSession(event.target.value)}
          className="h-9 min-w-40 max-w-72"
        >
          <option value={ALL}>全部会话</option>
          {chat.sessions.map((session) => (
            <option key={session} value={session}>
              {session}
            </option>
          ))}
        </Select>
      </>
    ) : view === "raw" ? (
      <Select
        aria-label="日志文件"
        value={raw.selectedId}
        onChange={(event) => raw.selectFile(event.target.value)}
        className="h-9 min-w-48"
      >
        {raw.files.length === 0 && <option value={raw.selectedId}>{raw.selectedId}</option>}
        {raw.files.map((file) => (
          <option key={file.id} value={file.id}>
            {file.label}
          </option>
        ))}
      </Select>
    ) : (
      <>
        <Select
          aria-label="日志级别"
          value={runtime.level}
          onChange={(event) => runtime.setLevel(event.target.value as LevelFilter)}
          className="h-9"
        >
          {LEVEL_OPTIONS.map(({ value, label }) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </Select>
        <Select
          aria-label="日志模块"
          value={runtime.module}
          onChange={(event) => runtime.setModule(event.target.value)}
          className="h-9"
        >
          <option value="all">所有模块</option>
          {runtime.modules.map((module) => (
            <option key={module} value={module}>
              {module}
            </option>
          ))}
        </Select>
      </>
    );

  return (
    <Card padding="none" className="flex h-full min-h-0 flex-col overflow-hidden">
      <LogsToolbar
        switcher={<Tabs tabs={VIEWS} value={view} onChange={setView} />}
        actions={actions}
        news={
          <>
            {view === "raw" && <Outcome of={raw.clear} compact testId="raw-clear-message" />}
            {exported}
          </>
        }
        filters={
          <>
            {filters}
            <KeywordField applied={keyword} onApply={setKeyword} placeholder={PLACEHOLDERS[view]} />
          </>
        }
      />
      {view === "runtime" ? (
        <RuntimeView runtime={runtime} memoryRef={memoryRef} />
      ) : view === "chat" ? (
        <ChatView chat={chat} memoryRef={memoryRef} listRef={chatListRef} />
      ) : (
        <RawView raw={raw} keyword={keyword} memoryRef={memoryRef} listRef={rawListRef} />
      )}
    </Card>
  );
}
