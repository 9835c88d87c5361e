// The frame's feed of back-end output into the log store: the log tail loaded at
// start, installer and service log events, and terminal output cut into lines.

import { Subscriptions } from "./api";
import { addRuntimeLog, stripAnsiCodes } from "./logStore";
import { terminalReplayBuffer } from "./terminalBuffer";

function nonEmptyStrings(value: unknown[]): string[] {
  return value.filter((item): item is string => typeof item === "string" && item !== "");
}

/** Lines of a `service:log` or `installer:log` payload: `lines` when a list, else `line`. */
export function payloadLines(payload: unknown): string[] {
  const record = (payload ?? {}) as { line?: unknown; lines?: unknown };
  if (Array.isArray(record.lines)) return nonEmptyStrings(record.lines);
  if (typeof record.line === "string" && record.line !== "") return [record.line];
  return [];
}

/** Chunks of a `terminal:data` payload: `chunks` when a list, else `data`. */
export function terminalChunks(payload: unknown): string[] {
  const record = (payload ?? {}) as { chunks?: unknown; data?: unknown };
  if (Array.isArray(record.chunks)) return nonEmptyStrings(record.chunks);
  if (typeof record.data === "string" && record.data !== "") return [record.data];
  return [];
}

export function sessionIdOf(payload: unknown): string | null {
  const id = (payload as { session_id?: unknown } | null)?.session_id;
  return typeof id === "string" && id !== "" ? id : null;
}

export function tailLineModule(line: string): string {
  if (line.includes("安装")) return "Installer";
  if (line.includes("[服务]") || line.includes("gateway")) return "Service";
  return "Runtime";
}

function addTerminalLine(text: string): void {
  const line = text.trim();
  if (line) addRuntimeLog("Terminal", line, { source: "terminal" });
}

/** Cuts terminal output into log lines, holding an unfinished line per session. */
export class TerminalLineSplitter {
  private remainders = new Map<string, string>();

  push(sessionId: string, chunk: string): void {
    const joined = stripAnsiCodes((this.remainders.get(sessionId) ?? "") + chunk)
      .replace(/\r\n/g, "\n")
      .replace(/\r/g, "\n");
    const pieces = joined.split("\n");
    this.remainders.set(sessionId, pieces.pop() ?? "");
    for (const piece of pieces) addTerminalLine(piece);
  }

  end(sessionId: string): void {
    const rest = this.remainders.get(sessionId);
    this.remainders.delete(sessionId);
    if (rest !== undefined) addTerminalLine(rest);
  }

  endAll(): void {
    for (const sessionId of [...this.remainders.keys()]) this.end(sessionId);
  }
}

type Listen = (event: string, handler: (event: { payload: unknown }) => void) => Promise<() => void>;

export interface LogFeedDeps {
  listen: Listen;
  getLogs: (lines: number) => Promise<string[]>;
}

/** Loads the log tail and subscribes to the four log events; answers the teardown. */
export function installLogFeed({ listen, getLogs }: LogFeedDeps): () => void {
  const splitter = new TerminalLineSplitter();
  const subscriptions = new Subscriptions();
  const keep = (pending: Promise<() => void>) => subscriptions.add(pending);

  getLogs(200).then(
    (lines) => {
      if (!Array.isArray(lines)) return;
      for (const line of lines) {
        if (typeof line === "string") addRuntimeLog(tailLineModule(line), line, { source: "runtime" });
      }
    },
    () => undefined,
  );

  keep(
    listen("installer:log", ({ payload }) => {
      for (const line of payloadLines(payload)) addRuntimeLog("Installer", line, { source: "installer" });
    }),
  );
  keep(
    listen("service:log", ({ payload }) => {
      for (const line of payloadLines(payload)) addRuntimeLog("Service", line, { source: "service" });
    }),
  );
  keep(
    listen("terminal:data", ({ payload }) => {
      const sessionId = sessionIdOf(payload);
      const chunks = terminalChunks(payload);
      if (!sessionId || chunks.length === 0) return;
      for (const chunk of chunks) {
        terminalReplayBuffer.append(chunk);
        splitter.push(sessionId, chunk);
      }
    }),
  );
  keep(
    listen("terminal:exit", ({ payload }) => {
      const sessionId = sessionIdOf(payload);
      if (sessionId) splitter.end(sessionId);
    }),
  );

  return () => {
    splitter.endAll();
    subscriptions.dispose();
  };
}
