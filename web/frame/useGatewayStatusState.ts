// The one gateway status of the window, which the sidebar, the header and the
// dashboard's card all show. Several looks ask for it (the frame's beat, the
// dashboard's own, an action's waits); their answers may come back out of
// order, and an answer to an older question never replaces that to a newer
// one: a state the gateway has left is never put back, even for a poll.

import { useCallback, useRef, useState } from "react";
import { invoke_command } from "../lib/api";
import { NewestAnswer } from "../lib/latest";
import type { GatewayStatus } from "../lib/types";

export interface GatewayStatusState {
  gatewayStatus: GatewayStatus | null;
  /** Asks once more; answers the status in force after the answer, nothing when the ask failed. */
  refreshGatewayStatus: () => Promise<GatewayStatus | undefined>;
}

/** `enabled` (a function that stays the same) is asked at each look: outside the desktop shell there is no gateway. */
export function useGatewayStatusState(enabled: () => boolean): GatewayStatusState {
  const [gatewayStatus, setGatewayStatus] = useState<GatewayStatus | null>(null);
  const answers = useRef(new NewestAnswer());
  const inForce = useRef<GatewayStatus | null>(null);
  const refreshGatewayStatus = useCallback(async (): Promise<GatewayStatus | undefined> => {
    if (!enabled()) return undefined;
    const stands = answers.current.ask();
    let answer: GatewayStatus;
    try {
      answer = await invoke_command("get_service_status");
    } catch {
      return undefined;
    }
    if (stands()) {
      inForce.current = answer;
      setGatewayStatus(answer);
    }
    return inForce.current ?? answer;
  }, [enabled]);
  return { gatewayStatus, refreshGatewayStatus };
}
