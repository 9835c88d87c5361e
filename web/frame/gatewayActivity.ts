// What the gateway is going through while a start, a restart or a saved change
// runs: the word the sidebar and the service card show instead of its plain
// state, so that a gateway starting or restarting in place never reads as
// stopped, and a restart that failed does not read as one still running.
// A failure is worded after what failed.

import type { GatewayStatus } from "../lib/types";

export const ACTIVITY_TEXTS = {
  restarting: "重启中",
  starting: "启动中",
  applying: "正在应用配置",
  failed: "重启失败",
} as const;

const FAILURE_TEXTS: Record<NonNullable<GatewayStatus["failure_cause"]>, string> = {
  save: ACTIVITY_TEXTS.failed,
  restart: ACTIVITY_TEXTS.failed,
  start: "启动失败",
  port: "端口被占用",
};

/** The failed restart of a saved change, before its reason. */
export const SAVE_RESTART_FAILED_TEXT = "配置已保存，但 Gateway 重启失败: ";

/** Why the gateway failed, while the status says it did. */
export function gatewayFailureText(status: GatewayStatus | null | undefined): string | null {
  return status?.activity === "failed" ? (status.failure ?? "") : null;
}

/** The failure as a sentence: a saved change's failed restart says that the change was saved. */
export function gatewayFailureSentence(status: GatewayStatus | null | undefined): string | null {
  const reason = gatewayFailureText(status);
  if (reason === null) return null;
  return status?.failure_cause === "save" ? `${SAVE_RESTART_FAILED_TEXT}${reason}` : reason;
}

/** The word for the status's activity; none while the gateway is plainly up or down. */
export function gatewayActivityText(status: GatewayStatus | null | undefined): string | null {
  const activity = status?.activity;
  if (activity === "failed") return FAILURE_TEXTS[status?.failure_cause ?? "save"];
  return activity ? ACTIVITY_TEXTS[activity] : null;
}
