// What a list or a page shows instead of its content: still loading, nothing
// to show, or a failed read with the way to try again.

import { AlertTriangle, Inbox, Loader2, RefreshCw } from "lucide-react";
import { CodeText } from "./CodeText";
import { ToolButton } from "./ToolButton";

export type StateMessageProps =
  | { state: "loading"; text: string }
  | { state: "empty"; text: string }
  | { state: "error"; text: string; onRetry?: () => void };

export function StateMessage(props: StateMessageProps) {
  return (
    <div
      className="flex h-full min-h-48 flex-col items-center justify-center gap-3 text-sm text-[var(--text-tertiary)]"
      role={props.state === "error" ? "alert" : "status"}
    >
      {props.state === "loading" && <Loader2 size={24} className="animate-spin" />}
      {props.state === "empty" && <Inbox size={28} strokeWidth={1.5} />}
      {props.state === "error" && <AlertTriangle size={28} strokeWidth={1.5} className="text-red-500" />}
      <span className={props.state === "error" ? "break-all text-red-600 dark:text-red-400" : undefined}>
        <CodeText text={props.text} />
      </span>
      {props.state === "error" && props.onRetry && <ToolButton icon={RefreshCw} label="重试" onClick={props.onRetry} />}
    </div>
  );
}
