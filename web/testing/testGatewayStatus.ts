import type { GatewayStatus } from "../lib/types";

/** A gateway status for a test: stopped on port 19001 with nothing under way, but for `fields`. */
export function gatewayStatus(fields: Partial<GatewayStatus> = {}): GatewayStatus {
  return {
    running: false,
    pid: null,
    port: 19001,
    uptime_seconds: null,
    memory_mb: null,
    cpu_percent: null,
    activity: null,
    failure: null,
    failure_cause: null,
    configured_port: null,
    launched: null,
    ...fields,
  };
}
