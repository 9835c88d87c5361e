// The raw view's entries: lines of a log page grouped into entries (a line
// with a time stamp or a tag and the lines under it), OpenClaw's JSON log
// lines rendered as text, and the tone each entry is coloured by.

import { guessLogLevel, stripAnsiCodes } from "../../../lib/logStore";

export type RawTone = "error" | "warn" | "info" | "debug" | "neutral";

export interface RawLogEntry {
  id: string;
  text: string;
  tone: RawTone;
}

export function rawLineTone(text: string): RawTone {
  const lower = text.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (has("[error]", " error ", "exception", "fatal", "失败")) return "error";
  if (has("[warn]", " warn ", "warning", "警告")) return "warn";
  if (has("[debug]", " debug ")) return "debug";
  if (has("[info]", " info ", "[ws]", "[telegram]", "[shutdown]", "[gmail-watcher]")) return "info";
  const guessed = guessLogLevel(text);
  return guessed === "info" ? "neutral" : guessed;
}

type JsonObject = Record<string, unknown>;

function asObject(value: unknown): JsonObject | undefined {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local "YYYY-MM-DD HH:MM:SS"; none for a text that is no valid date. */
function localDateTime(value: string): string | undefined {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return undefined;
  return (
    `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

/** `subsystem`, else `module`, of the object that a JSON text holds. */
function tagOfJsonText(value: unknown): string | undefined {
  const source = text(value);
  if (source === undefined) return undefined;
  try {
    const object = asObject(JSON.parse(source));
    return [object?.subsystem, object?.module].map(text).find((tag) => tag);
  } catch {
    return undefined;
  }
}

/** OpenClaw's JSON log line as "[time] [LEVEL] [tag] message"; none for any other line. */
export function formatJsonLogLine(line: string): { text: string; tone: RawTone } | undefined {
  if (!line.trimStart().startsWith("{")) return undefined;
  let object: JsonObject | undefined;
  try {
    object = asObject(JSON.parse(line));
  } catch {
    return undefined;
  }
  if (!object) return undefined;
  const meta = asObject(object._meta);
  const level = text(meta?.logLevelName)?.toUpperCase();
  const timeText = text(object.time) ?? text(meta?.date);
  const time = timeText === undefined ? undefined : localDateTime(timeText);
  const messageText = text(object.message);
  const tag =
    tagOfJsonText(object["0"]) ??
    tagOfJsonText(meta?.name) ??
    (messageText?.includes("[telegram]") ? "telegram" : undefined);

  let message = messageText ?? text(object["2"]) ?? text(object["1"]) ?? "";
  const first = object["1"];
  if (first !== undefined && first !== null && typeof first !== "string") message += ` ${JSON.stringify(first)}`;
  message = message.trim();
  if (time === undefined && !message) return undefined;

  const head = [time && `[${time}]`, level && `[${level}]`, tag && `[${tag}]`].filter(Boolean).join(" ");
  const rendered = `${head}${message ? ` ${message}` : ""}`.trim();
  return { text: rendered, tone: rawLineTone(rendered) };
}

/** A line that starts a log entry: an ISO time stamp, or a bracketed tag or date (the chat view cuts entries alike). */
export const ENTRY_START = /^(?:\d{4}-\d{2}-\d{2}T|\[\w+\]:|\[\d{4}-\d{2}-\d{2} |\[[a-z0-9_-]+\])/i;

/** The page's lines as entries; ids are "<fileId>-<index of the entry's first line>". */
export function groupRawLogEntries(lines: readonly string[], fileId = "raw"): RawLogEntry[] {
  const entries: RawLogEntry[] = [];
  let open: { start: number; lines: string[] } | undefined;
  const close = () => {
    if (!open) return;
    const joined = open.lines.join("\n").trim();
    if (joined) entries.push({ id: `${fileId}-${open.start}`, text: joined, tone: rawLineTone(joined) });
    open = undefined;
  };
  lines.forEach((raw, index) => {
    const line = stripAnsiCodes(raw).trimEnd();
    if (!line) {
      open?.lines.push("");
      return;
    }
    const json = formatJsonLogLine(line);
    if (json) {
      close();
      entries.push({ id: `${fileId}-${index}`, ...json });
      return;
    }
    if (ENTRY_START.test(line)) close();
    if (open) open.lines.push(line);
    else open = { start: index, lines: [line] };
  });
  close();
  return entries;
}

/** A search result's entries, rendered like the page's. */
export function searchEntries(entries: readonly string[], fileId: string): RawLogEntry[] {
  return entries.map((entry, index) => {
    const plain = stripAnsiCodes(entry);
    const json = formatJsonLogLine(plain);
    return {
      id: `raw-search:${fileId}:${index}`,
      text: json?.text ?? plain,
      tone: json?.tone ?? rawLineTone(entry),
    };
  });
}

const ISO_TIME_AT_START = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})(\s*)/;

/** Each line's leading ISO time stamp shown as "[date time]", as written (not converted). */
export function showTimeStamps(text: string): string {
  return text
    .split("\n")
    .map((line) => line.replace(ISO_TIME_AT_START, "[$1 $2]$3"))
    .join("\n");
}
