import { expect, test } from "vitest";
import { createTerminalInput } from "./terminalInput";

function deferredWrites() {
  const sent: Array<{ sessionId: string; data: string; settle: (ok: boolean) => void }> = [];
  const write = (sessionId: string, data: string) =>
    new Promise<unknown>((resolve, reject) => {
      sent.push({ sessionId, data, settle: (ok) => (ok ? resolve(null) : reject("写入终端失败: broken pipe")) });
    });
  return { sent, write };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

test("one write in flight per session; keys typed meanwhile follow as one merged write", async () => {
  const { sent, write } = deferredWrites();
  const type = createTerminalInput(write);
  type("a", "l");
  type("a", "s");
  type("a", " -la\r");
  type("b", "x");
  expect(sent.map((item) => `${item.sessionId}:${item.data}`)).toEqual(["a:l", "b:x"]);

  sent[0].settle(true);
  await tick();
  expect(sent.map((item) => item.data)).toEqual(["l", "x", "s -la\r"]);

  // A failed write does not stop what was typed after it.
  type("a", "q");
  sent[2].settle(false);
  await tick();
  expect(sent.at(-1)).toMatchObject({ sessionId: "a", data: "q" });
  sent.at(-1)!.settle(true);
  await tick();
  type("a", "z");
  expect(sent.at(-1)).toMatchObject({ data: "z" });
});
