// What the gateway is going through while a start, a restart or a saved change
// runs: the word the sidebar and the service card show instead of its plain
// state, so that a gateway starting or restarting in place never reads as
// stopped, and a restart that failed does not read as one still running.

import type { GatewayStatus } from "../lib/types";

export const ACTIVITY_TEXTS = {
  restarting: "重启中",
  starting: "启动中",
  applying: "正在应用配置",
  failed: "重启失败",
} as const;

/** Why the restart failed, while the status says it did. */
export function gatewayFailureText(status: GatewayStatus | null | undefined): string | null {
  return status?.activity === "failed" ? (status.failure ?? "") : null;
}

/** The word for the status's activity; none while the gateway is plainly up or down. */
export function gatewayActivityText(status: GatewayStatus | null | undefined): string | null {
  const activity = status?.activity;
  return activity ? ACTIVITY_TEXTS[activity] : null;
}
