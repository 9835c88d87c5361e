import { expect, test } from "vitest";
import type { RawLogEntry } from "./rawEntries";
import { summarizeTelegramIssues } from "./telegram";

const entry = (text: string, index: number): RawLogEntry => ({ id: `e-${index}`, text, tone: "neutral" });
const entries = (...texts: string[]) => texts.map(entry);

test("no Telegram lines, no summary", () => {
  expect(summarizeTelegramIssues(entries("[gateway] ready", "[ws] open"))).toBeNull();
});

test("five started providers are counted, four named", () => {
  const summary = summarizeTelegramIssues(
    entries(...["a", "b", "c", "d", "e", "a"].map((name) => `[telegram] [${name}] starting provider (@${name}_bot)`)),
  );
  expect(summary?.findings).toEqual([
    {
      id: "telegram-provider-started",
      title: "Telegram 账号已启动",
      description: "最近看到 5 个 Telegram provider 成功启动：a (@a_bot)、b (@b_bot)、c (@c_bot)、d (@d_bot) 等。",
      tone: "info",
      evidence: null,
    },
  ]);
});

test("with every finding present only the first four show, each with its latest entry as evidence", () => {
  const summary = summarizeTelegramIssues(
    entries(
      "[telegram] skipping group message: not-allowed (old)",
      `2025-06-01T08:00:00Z channels.telegram: invalid config\n  at validate`,
      "[telegram] skipping group message: not-allowed (new) " + "x".repeat(200),
      "[telegram] skipping group message: no-mention",
      "config hot reload applied: channels.telegram.groups",
      "[telegram] [main] starting provider (@bot)",
    ),
  );
  expect(summary?.window).toBe(6);
  expect(summary?.findings.map((finding) => finding.id)).toEqual([
    "telegram-config-error",
    "telegram-group-not-allowed",
    "telegram-no-mention",
    "telegram-config-hot-reload",
  ]);
  expect(summary?.findings[0].evidence).toBe("2025-06-01T08:00:00Z channels.telegram: invalid config");
  const evidence = summary!.findings[1].evidence!;
  expect(evidence.startsWith("[telegram] skipping group message: not-allowed (new) x")).toBe(true);
  expect(evidence.length).toBe(180);
  expect(evidence.endsWith("x...")).toBe(true);
});

test("only the latest 800 entries are looked at", () => {
  const old = entries("[telegram] skipping group message: no-mention");
  const filler = Array.from({ length: 800 }, (_, i) => entry("[telegram] ok", i + 1));
  const summary = summarizeTelegramIssues([...old, ...filler]);
  expect(summary?.window).toBe(800);
  expect(summary?.findings).toEqual([]);
});
