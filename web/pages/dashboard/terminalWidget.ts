// The terminal card's widget settings and what it keeps of the widget's text.

import type { ITerminalOptions, Terminal } from "@xterm/xterm";

export const DASHBOARD_TERMINAL_ID = "dashboard-terminal";

export const TERMINAL_OPTIONS: ITerminalOptions = {
  cursorBlink: true,
  // Output is written as the session sends it; the shell sends its own line ends.
  convertEol: false,
  scrollback: 5000,
  fontFamily: '"SF Mono", "JetBrains Mono", Menlo, Monaco, Consolas, monospace',
  fontSize: 12,
  lineHeight: 1.3,
  allowTransparency: true,
  theme: {
    background: "#020617",
    foreground: "#e2e8f0",
    cursor: "#f8fafc",
    cursorAccent: "#020617",
    selectionBackground: "rgba(96, 165, 250, 0.25)",
    black: "#0f172a",
    red: "#f87171",
    green: "#4ade80",
    yellow: "#facc15",
    blue: "#60a5fa",
    magenta: "#c084fc",
    cyan: "#22d3ee",
    white: "#e2e8f0",
    brightBlack: "#475569",
    brightRed: "#fca5a5",
    brightGreen: "#86efac",
    brightYellow: "#fde68a",
    brightBlue: "#93c5fd",
    brightMagenta: "#d8b4fe",
    brightCyan: "#67e8f9",
    brightWhite: "#f8fafc",
  },
};

/** Scrollback and screen as plain lines without trailing blanks, trailing empty lines dropped, joined by CR LF. */
export function widgetText(terminal: Pick<Terminal, "buffer">): string {
  const buffer = terminal.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines.join("\r\n");
}

export function exitLine(exitCode: unknown): string {
  const code = exitCode === null || exitCode === undefined ? "" : `，退出码 ${String(exitCode)}`;
  return `\r\n[Quenlow] 终端已退出${code}`;
}

/**
 * The snapshot is read from the session directly, while its output reaches the
 * page as events a moment later: the events that follow a snapshot may repeat
 * its end. `received` is what the events had brought when the snapshot came;
 * the answer gives the part of each later chunk that the snapshot did not show.
 */
export function afterSnapshot(snapshot: string, received: string): (chunk: string) => string {
  let expected = received && !snapshot.startsWith(received) ? "" : snapshot.slice(received.length);
  return (chunk) => {
    if (!expected) return chunk;
    if (expected.startsWith(chunk)) {
      expected = expected.slice(chunk.length);
      return "";
    }
    const rest = chunk.startsWith(expected) ? chunk.slice(expected.length) : chunk;
    expected = "";
    return rest;
  };
}
