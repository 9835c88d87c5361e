// The front end's short-term log: lines of its own module loggers and the lines
// that reach it from the back end. Kept in memory only, for the logs page.

export type LogLevel = "debug" | "info" | "warn" | "error";
export type LogSource = "frontend" | "runtime" | "installer" | "service" | "terminal";

export interface LogEntry {
  id: number;
  timestamp: Date;
  level: LogLevel;
  source: LogSource;
  module: string;
  message: string;
  args: unknown[];
}

const LEVEL_ORDER: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };
const LOG_LEVEL_KEY = "LOG_LEVEL";

type Listener = () => void;

class LogStore {
  logs: LogEntry[] = [];
  readonly maxLogs = 500;
  idCounter = 0;
  /** Changes with every change of the entries, for readers that render them. */
  version = 0;
  listeners = new Set<Listener>();

  add(entry: Omit<LogEntry, "id">): void {
    this.idCounter += 1;
    this.logs.push({ ...entry, id: this.idCounter });
    if (this.logs.length > this.maxLogs) this.logs.splice(0, this.logs.length - this.maxLogs);
    this.notify();
  }

  getAll(): LogEntry[] {
    return [...this.logs];
  }

  clear(): void {
    this.logs = [];
    this.notify();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(): void {
    this.version += 1;
    for (const listener of this.listeners) listener();
  }
}

export type { LogStore };
export const logStore = new LogStore();

const LEVEL_STYLES: Record<LogLevel, string> = {
  debug: "color: #888; font-weight: normal",
  info: "color: #4ade80; font-weight: normal",
  warn: "color: #facc15; font-weight: bold",
  error: "color: #f87171; font-weight: bold",
};

const MODULE_COLOURS: Record<string, string> = { App: "#a78bfa", AI: "#f472b6", API: "#fbbf24" };

function isLogLevel(value: unknown): value is LogLevel {
  return typeof value === "string" && Object.hasOwn(LEVEL_ORDER, value);
}

function readThreshold(): LogLevel {
  try {
    const stored = localStorage.getItem(LOG_LEVEL_KEY);
    return isLogLevel(stored) ? stored : "debug";
  } catch {
    return "debug";
  }
}

function formatTime(time: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}.${String(time.getMilliseconds()).padStart(3, "0")}`;
}

export class FrontendLog {
  constructor(readonly module: string) {}

  debug(message: string, ...args: unknown[]): void {
    this.log("debug", message, args);
  }
  info(message: string, ...args: unknown[]): void {
    this.log("info", message, args);
  }
  warn(message: string, ...args: unknown[]): void {
    this.log("warn", message, args);
  }
  error(message: string, ...args: unknown[]): void {
    this.log("error", message, args);
  }

  apiCall(command: string, args: unknown): void {
    this.debug(`📡 调用 API: ${command}`, args);
  }
  apiResponse(command: string, answer: unknown): void {
    this.debug(`✅ API 响应: ${command}`, answer);
  }
  apiError(command: string, error: unknown): void {
    this.error(`❌ API 错误: ${command}`, error);
  }
  action(text: string, ...args: unknown[]): void {
    this.info(`👆 用户操作: ${text}`, ...args);
  }
  state(text: string, value: unknown): void {
    this.debug(`📊 状态变化: ${text}`, value);
  }

  private log(level: LogLevel, message: string, args: unknown[]): void {
    if (LEVEL_ORDER[level] < LEVEL_ORDER[readThreshold()]) return;
    const time = new Date();
    const moduleColour = MODULE_COLOURS[this.module] ?? "#94a3b8";
    const format = `%c${formatTime(time)} %c[${this.module}]%c %c${message}`;
    const styles = ["color: #666", `color: ${moduleColour}; font-weight: bold`, "", LEVEL_STYLES[level]];
    const print = level === "error" ? console.error : level === "warn" ? console.warn : console.log;
    print(format, ...styles, ...args);
    logStore.add({ timestamp: time, level, source: "frontend", module: this.module, message, args });
  }
}

export const appLog = new FrontendLog("App");
export const aiLog = new FrontendLog("AI");
export const apiLog = new FrontendLog("API");

// ESC [ params intermediates final: CSI sequences only; other escapes stay.
// eslint-disable-next-line no-control-regex -- the escape character is what the pattern finds
const CSI_SEQUENCE = /\u001b\[[0-9;?]*[\u0020-\u002f]*[\u0040-\u007e]/g;

export function stripAnsiCodes(text: string): string {
  return text.replace(CSI_SEQUENCE, "");
}

export function guessLogLevel(text: string): LogLevel {
  const lower = text.toLowerCase();
  if (["error", "失败", "fatal", "exception"].some((word) => lower.includes(word))) return "error";
  if (lower.includes("warn") || lower.includes("警告")) return "warn";
  if (lower.includes("debug")) return "debug";
  return "info";
}

export interface RuntimeLogOptions {
  timestamp?: Date;
  level?: LogLevel;
  source?: LogSource;
  args?: unknown[];
}

export function addRuntimeLog(module: string, text: string, options: RuntimeLogOptions = {}): void {
  const message = stripAnsiCodes(text).trim();
  if (!message) return;
  logStore.add({
    timestamp: options.timestamp ?? new Date(),
    level: options.level ?? guessLogLevel(message),
    source: options.source ?? "runtime",
    module,
    message,
    args: options.args ?? [],
  });
}

export function setLogLevel(level: string): void {
  try {
    localStorage.setItem(LOG_LEVEL_KEY, level);
  } catch {
    // The threshold then stays as it was; nothing else depends on it.
  }
  console.log(`%c日志级别已设置为: ${level}`, "color: #4ade80; font-weight: bold");
}

declare global {
  interface Window {
    setLogLevel?: typeof setLogLevel;
    logStore?: LogStore;
  }
}

export function installLogging(): void {
  window.setLogLevel = setLogLevel;
  window.logStore = logStore;
  console.log(
    '%cTessaro Quenlow 日志已启用\n%c使用 setLogLevel("debug"|"info"|"warn"|"error") 设置日志级别',
    "color: #d02e28; font-weight: bold; font-size: 14px",
    "color: #888; font-size: 12px",
  );
}
