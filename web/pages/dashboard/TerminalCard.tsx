// The embedded terminal: one widget bound to the back end's session. The
// session outlives the card; what it printed while the card was away comes
// back from the replay buffer that the frame fills.

import { ScrollText, SquareTerminal } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "../../frame/Button";
import { Card, CardHeader } from "../../frame/ui/Card";
import { BackendApi, inDesktopShell, listenEvent, Subscriptions } from "../../lib/api";
import { sessionIdOf, terminalChunks } from "../../lib/logFeed";
import { createTerminalInput } from "../../lib/terminalInput";
import { terminalReplayBuffer } from "../../lib/terminalBuffer";
import { afterSnapshot, exitLine, TERMINAL_OPTIONS, widgetText } from "./terminalWidget";
import { errorText } from "../../lib/errorText";

// One queue for the page's life: keys typed just before a page switch are
// still sent in order after it.
const typeIntoTerminal = createTerminalInput((sessionId, data) => BackendApi.writeTerminal(sessionId, data));

type XtermWidget = typeof import("./xtermWidget");

// The widget in `host`, bound to the session; answers its teardown. `gone`
// tells the session's late answers that the card has gone meanwhile.
function mountTerminal(
  host: HTMLDivElement,
  sessionId: string,
  { Terminal, FitAddon }: XtermWidget,
  gone: () => boolean,
): () => void {
  // Until the widget has the replayed text and has parsed every write, it
  // holds less than the buffer, which must then stay as it is. Output that
  // arrives before the replay is in the buffer (or the snapshot) already,
  // so the card's own listener writes only what comes after it.
  let replayed = false;
  let unseen = (chunk: string) => chunk;
  let unparsed = 0;
  const terminal = new Terminal(TERMINAL_OPTIONS);
  const fit = new FitAddon();
  terminal.loadAddon(fit);
  terminal.open(host);
  const fitNow = () => {
    try {
      fit.fit();
    } catch {
      // A container without a size yet; the next resize fits it.
    }
  };
  fitNow();
  terminal.focus();
  const write = (data: string) => {
    unparsed += 1;
    terminal.write(data, () => {
      unparsed -= 1;
    });
  };

  // The creation carries the first size; a resize sent before the session
  // exists would only fail (and be logged as an error), so sizes go to the
  // back end once it answered.
  let created = false;
  const syncSize = () => {
    fitNow();
    if (created) BackendApi.resizeTerminal(sessionId, terminal.cols, terminal.rows).catch(() => undefined);
  };
  const observer = new ResizeObserver(syncSize);
  observer.observe(host);
  const focus = () => terminal.focus();
  host.addEventListener("click", focus);
  syncSize();

  BackendApi.createTerminalSession({ sessionId, cols: terminal.cols, rows: terminal.rows }).then(
    async () => {
      if (gone()) return;
      created = true;
      syncSize();
      const replay = terminalReplayBuffer.read();
      if (replay) {
        write(replay);
      } else {
        const snapshot = await BackendApi.getTerminalSnapshot(sessionId).catch(() => "");
        if (gone()) return;
        if (snapshot) write(snapshot);
        unseen = afterSnapshot(snapshot, terminalReplayBuffer.read());
      }
      replayed = true;
      terminal.focus();
    },
    (error: unknown) => {
      if (!gone()) write(`\r\n[Quenlow] 终端初始化失败: ${errorText(error)}`);
    },
  );

  const input = terminal.onData((data) => typeIntoTerminal(sessionId, data));
  const subscriptions = new Subscriptions();
  subscriptions.add(
    listenEvent("terminal:data", ({ payload }) => {
      if (!replayed || sessionIdOf(payload) !== sessionId) return;
      for (const chunk of terminalChunks(payload)) {
        const rest = unseen(chunk);
        if (rest) write(rest);
      }
    }),
  );
  subscriptions.add(
    listenEvent<{ exit_code?: unknown }>("terminal:exit", ({ payload }) => {
      if (sessionIdOf(payload) === sessionId) write(exitLine(payload?.exit_code));
    }),
  );

  return () => {
    observer.disconnect();
    subscriptions.dispose();
    input.dispose();
    host.removeEventListener("click", focus);
    if (replayed && unparsed === 0) terminalReplayBuffer.replace(widgetText(terminal));
    terminal.dispose();
  };
}

function useTerminal(sessionId: string, container: React.RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const host = container.current;
    if (!host || !inDesktopShell()) return undefined;
    let gone = false;
    let teardown: (() => void) | undefined;
    // The widget's code arrives after the page's first paint; until then the
    // card shows its empty dark panel.
    void import("./xtermWidget").then((widget) => {
      if (!gone) teardown = mountTerminal(host, sessionId, widget, () => gone);
    });
    return () => {
      gone = true;
      teardown?.();
    };
  }, [sessionId, container]);
}

export function TerminalCard({ sessionId, onOpenLogs }: { sessionId: string; onOpenLogs: () => void }) {
  const container = useRef<HTMLDivElement>(null);
  useTerminal(sessionId, container);
  return (
    <Card titleId="terminal-card-title">
      <CardHeader
        id="terminal-card-title"
        icon={SquareTerminal}
        iconClassName="bg-slate-900 text-slate-100 dark:bg-slate-800"
        title="嵌入式终端"
        description="这里只保留终端会话输出；安装、更新和服务日志统一查看“日志中心”页面"
        actions={
          <Button variant="secondary" title="打开日志中心" onClick={onOpenLogs} className="shrink-0">
            <ScrollText size={16} />
            查看日志中心
          </Button>
        }
      />
      <div
        ref={container}
        data-testid="terminal-container"
        className="h-[28rem] overflow-hidden rounded-xl border border-slate-800 bg-[#020617] p-2"
      />
    </Card>
  );
}
