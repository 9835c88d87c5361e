// What the gateway is going through while a restart or a saved change runs:
// the word the sidebar and the service card show instead of its plain state,
// so that a gateway restarting in place never reads as stopped.

import type { GatewayStatus } from "../lib/types";

export const ACTIVITY_TEXTS = {
  restarting: "重启中",
  applying: "正在应用配置",
} as const;

/** The word for the status's activity; none while the gateway is plainly up or down. */
export function gatewayActivityText(status: GatewayStatus | null | undefined): string | null {
  const activity = status?.activity;
  return activity ? ACTIVITY_TEXTS[activity] : null;
}
