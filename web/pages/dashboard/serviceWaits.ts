// The waits after a start, restart or stop of the gateway. The back end answers
// those at once and works on in the background, so the page watches the gateway
// itself until its web layer answers, and says what it sees on the way.

import type { GatewayStatus } from "../../lib/types";
import { settle } from "./gatewayExit";

/** One look at the gateway: the readiness probe and the status, asked at once. */
export interface ReadinessAttempt {
  httpReady: boolean;
  /** The status; none when asking failed. */
  status?: GatewayStatus;
}

export interface WaitOutcome {
  ready: boolean;
  port?: number;
  /** The gateway came up and went down again during the wait: it exited by itself. */
  exited?: boolean;
}

export interface ReadinessDeps {
  attempt: () => Promise<ReadinessAttempt>;
  say: (message: string) => void;
  /** The port of the status the card shows, the last resort of an attempt's port. */
  shownPort: () => number | undefined;
  sleep?: (ms: number) => Promise<void>;
  /** The wait was given up (the background job failed): it ends without another word. */
  abandoned?: () => boolean;
}

export const READINESS_ATTEMPTS = 45;
export const PAUSE_WHILE_RUNNING_MS = 450;
export const PAUSE_WHILE_DOWN_MS = 600;
export const STOP_CHECKS = 8;
export const STOP_PAUSE_MS = 500;

export const START_MESSAGES = {
  processUp: "服务进程已拉起，正在等待网页层可访问...",
  stillInitialising: "服务仍在初始化，请继续观察终端输出...",
};

export const RESTART_MESSAGES = {
  oldGone: "旧服务已退出，正在等待新进程拉起...",
  newUp: "新进程已拉起，正在等待网页层重新可访问...",
  oldStillExiting: "旧服务仍在退出，正在等待新进程接管...",
  commandSent: "重启命令已发出，正在等待旧进程完全退出...",
};

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const attemptRunning = (attempt: ReadinessAttempt) => attempt.status?.running === true;

const attemptPort = (attempt: ReadinessAttempt, shownPort: number | undefined) => attempt.status?.port ?? shownPort;

const pauseAfter = (attempt: ReadinessAttempt) =>
  attemptRunning(attempt) ? PAUSE_WHILE_RUNNING_MS : PAUSE_WHILE_DOWN_MS;

/**
 * After a start: ready as soon as the web layer answers while the status says the gateway runs.
 * Another program on the port may answer HTTP too: the status never takes it for the gateway.
 * A gateway seen running and then plainly down has exited while its web layer was still coming
 * up: the wait ends there.
 */
export async function waitForStart({
  attempt,
  say,
  shownPort,
  sleep = pause,
  abandoned = () => false,
}: ReadinessDeps): Promise<WaitOutcome> {
  let port: number | undefined;
  let settled: GatewayStatus | null = null;
  for (let n = 0; n < READINESS_ATTEMPTS; n++) {
    const seen = await attempt();
    if (abandoned()) return { ready: false, port };
    port = attemptPort(seen, shownPort());
    if (seen.httpReady && attemptRunning(seen)) return { ready: true, port };
    if (seen.status) {
      // The wait tells the exit itself: none of its looks expects a down.
      const step = settle(settled, { status: seen.status, downExpected: false });
      if (step.exited) return { ready: false, port, exited: true };
      settled = step.settled;
    }
    if (n === 2) say(START_MESSAGES.processUp);
    if (n === 8) say(START_MESSAGES.stillInitialising);
    await sleep(pauseAfter(seen));
  }
  return { ready: false, port };
}

/**
 * After a restart: the old gateway may still answer for a while, so an answer
 * counts only once the gateway was seen down or a new process answers.
 */
export async function waitForRestart(
  oldPid: number | undefined,
  { attempt, say, shownPort, sleep = pause, abandoned = () => false }: ReadinessDeps,
): Promise<WaitOutcome> {
  let seenDown = false;
  let port: number | undefined;
  for (let n = 0; n < READINESS_ATTEMPTS; n++) {
    const seen = await attempt();
    if (abandoned()) return { ready: false, port };
    port = attemptPort(seen, shownPort());
    const pid = seen.status?.pid ?? undefined;
    const newPid = oldPid !== undefined && pid !== undefined && pid !== oldPid;
    if (!attemptRunning(seen) || !seen.httpReady) seenDown = true;
    if (seen.httpReady && attemptRunning(seen) && (seenDown || newPid)) return { ready: true, port };
    if (seenDown) {
      if (n === 2) say(RESTART_MESSAGES.oldGone);
      if (n === 8) say(RESTART_MESSAGES.newUp);
    } else {
      if (n === 1) say(RESTART_MESSAGES.oldStillExiting);
      if (n === 6) say(RESTART_MESSAGES.commandSent);
    }
    await sleep(pauseAfter(seen));
  }
  return { ready: false, port };
}

export interface StopDeps {
  /** The status; a failed poll answers nothing. */
  poll: () => Promise<GatewayStatus | undefined>;
  sleep?: (ms: number) => Promise<void>;
}

/** After a stop: answers whether the gateway was seen down within the checks. */
export async function waitForStop({ poll, sleep = pause }: StopDeps): Promise<boolean> {
  for (let n = 0; n < STOP_CHECKS; n++) {
    if ((await poll())?.running !== true) return true;
    if (n < STOP_CHECKS - 1) await sleep(STOP_PAUSE_MS);
  }
  return false;
}
