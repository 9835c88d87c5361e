import { expect, test } from "vitest";
import { TERMINAL_BUFFER_LIMIT, terminalReplayBuffer } from "../../lib/terminalBuffer";
import { afterSnapshot, exitLine, widgetText } from "./terminalWidget";

function fakeTerminal(lines: string[]) {
  const active = {
    length: lines.length,
    getLine: (i: number) => ({
      translateToString: (trimRight?: boolean) => (trimRight ? lines[i].trimEnd() : lines[i]),
    }),
  };
  return { buffer: { active } } as unknown as Parameters<typeof widgetText>[0];
}

test("the widget's text keeps its lines without trailing blanks or trailing empty lines, joined by CR LF", () => {
  expect(widgetText(fakeTerminal(["$ echo qnl-hello   ", "qnl-hello", "", "$ ", "", "   "]))).toBe(
    "$ echo qnl-hello\r\nqnl-hello\r\n\r\n$",
  );
  expect(widgetText(fakeTerminal([]))).toBe("");
});

test("the exit line names the code only when there is one", () => {
  expect(exitLine(null)).toBe("\r\n[Quenlow] 终端已退出");
  expect(exitLine(0)).toBe("\r\n[Quenlow] 终端已退出，退出码 0");
});

test("a burst past the cap leaves only the last characters, in storage too", () => {
  terminalReplayBuffer.replace("");
  terminalReplayBuffer.append("a".repeat(TERMINAL_BUFFER_LIMIT - 2));
  terminalReplayBuffer.append("bcde");
  const kept = terminalReplayBuffer.read();
  expect(kept.length).toBe(TERMINAL_BUFFER_LIMIT);
  expect(kept.endsWith("aabcde")).toBe(true);
  expect(sessionStorage.getItem("QUENLOW_TERMINAL_BUFFER_V2")).toBe(kept);
  terminalReplayBuffer.replace("");
});

test.each<[string, string, string, string[], string[]]>([
  ["events lag behind the snapshot", "$ ", "", ["$ ", "ls\r\n"], ["", "ls\r\n"]],
  ["a chunk straddles the snapshot's end", "$ l", "", ["$ ls\r\n"], ["s\r\n"]],
  ["events had caught up", "$ ", "$ ", ["\r$ "], ["\r$ "]],
  ["part had arrived, the rest lags", "a\r\nb\r\n", "a\r\n", ["b\r\n", "c"], ["", "c"]],
  ["the snapshot holds older output than the events", "old\r\n$ ", "$ x", ["y"], ["y"]],
  ["a chunk that differs ends the comparison", "$ ", "", ["\r\u001b[K$ "], ["\r\u001b[K$ "]],
])(
  "after a snapshot, output it already showed is not written again: %s",
  (_case, snapshot, received, chunks, written) => {
    const unseen = afterSnapshot(snapshot, received);
    expect(chunks.map(unseen)).toEqual(written);
  },
);
