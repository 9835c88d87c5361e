// What the service card says beside its buttons, and in which tone: a step of
// an action under way, its success, its failure, or that the gateway stopped.
// A success is true only while the gateway runs, so it never stands beside a
// stopped state; none of them but a failure stands beside a failure that the
// status reports.

import { stripAnsiCodes } from "../../lib/logStore";
import type { GatewayStatus } from "../../lib/types";

export type NoticeKind = "progress" | "success" | "error" | "stopped";

export interface ServiceNotice {
  kind: NoticeKind;
  text: string;
  /** Lines quoted below the text (the gateway's last error lines). */
  lines?: string[];
  /** The failure comes from a missing install: the card points at the environment card. */
  needsSetup?: boolean;
  /** A wait still under way, void once the gateway is seen running. */
  untilRunning?: boolean;
}

export const NOTICE_TEXTS = {
  stopped: "OpenClaw 服务已停止。",
  exited: "OpenClaw 服务已自行退出。",
  exitedWithLines: "OpenClaw 服务已自行退出，gateway.err.log 最后几行：",
  setupHint: "OpenClaw 运行环境尚未安装完整，请先在下方「环境与依赖」中完成安装。",
};

/** How many of gateway.err.log's last lines the card quotes. */
export const EXIT_LINES = 6;

// The start's own refusals when the managed runtime or the launcher is missing.
const SETUP_FAILURES = ["托管运行时不完整", "找不到 openclaw 命令"];

export const progress = (text: string): ServiceNotice => ({ kind: "progress", text });
export const success = (text: string): ServiceNotice => ({ kind: "success", text });
export const stopped = (text: string): ServiceNotice => ({ kind: "stopped", text });
export const stillWaiting = (text: string): ServiceNotice => ({ kind: "progress", text, untilRunning: true });

/** A failed start, restart or stop: `prefix` (e.g. "启动失败") and the back end's error. */
export function failure(prefix: string, error: string): ServiceNotice {
  return {
    kind: "error",
    text: `${prefix}: ${error}`,
    needsSetup: SETUP_FAILURES.some((start) => error.startsWith(start)),
  };
}

/** The gateway went down without an action of this page: it exited by itself, a failure. */
export function exitedNotice(lastLines: string[]): ServiceNotice {
  if (lastLines.length === 0) return { kind: "error", text: NOTICE_TEXTS.exited };
  // OpenClaw colours its log lines for a terminal; the card quotes their text.
  const lines = lastLines.slice(-EXIT_LINES).map(stripAnsiCodes);
  return { kind: "error", text: NOTICE_TEXTS.exitedWithLines, lines };
}

/** A failure the status reports, beside which the card's own words of progress, success or a stop go. */
export const statusFailed = (status: GatewayStatus | null): boolean => status?.activity === "failed";

/**
 * The notice as the card shows it beside `status`: a success beside a stopped gateway says it stopped, a stop
 * beside a running one (started elsewhere since) is void, and beside a failure the status reports only a
 * failure of the card's own stands, as the sidebar shows the same.
 */
export function shownNotice(notice: ServiceNotice | null, status: GatewayStatus | null): ServiceNotice | null {
  if (statusFailed(status) && notice?.kind !== "error") return null;
  if (notice?.kind === "stopped" && status?.running === true) return null;
  if (notice?.kind === "success" && status?.running === false) return { kind: "stopped", text: NOTICE_TEXTS.stopped };
  return notice;
}
