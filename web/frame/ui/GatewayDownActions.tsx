// What a page offers when its read failed because the local gateway does not
// answer: start it here (the page's one start action, spinning while it runs,
// its outcome beside it), or go to the dashboard or the web-access settings.

import { Loader2, Play } from "lucide-react";
import { BackendApi } from "../../lib/api";
import { type Action, type ActionOptions, useAction } from "../../lib/useAction";
import { Button } from "../Button";
import { useNavigation } from "../frameState";
import { Outcome } from "./Outcome";

export type GatewayStart = Action<[], unknown>;

/** The start of the gateway from a page; `done` says what the page does next, `then` does it. */
export function useGatewayStart(options: ActionOptions<[], unknown>): GatewayStart {
  return useAction(() => BackendApi.startService(), { failed: "启动服务失败: ", ...options });
}

export function GatewayDownActions({ start }: { start: GatewayStart }) {
  const { navigateTo } = useNavigation();
  return (
    <div className="space-y-2">
      <div className="flex flex-wrap gap-2">
        <Button disabled={start.busy} onClick={() => void start.run()}>
          {start.busy ? <Loader2 size={15} className="animate-spin" /> : <Play size={15} />}
          启动服务
        </Button>
        <Button variant="secondary" onClick={() => navigateTo("dashboard")}>
          前往仪表盘
        </Button>
        <Button variant="secondary" onClick={() => navigateTo("settings")}>
          检查网页访问设置
        </Button>
      </div>
      <Outcome of={start} compact />
    </div>
  );
}
