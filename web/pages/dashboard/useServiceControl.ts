// The service card's state: the page's own gateway poll, its status sentence,
// and the start, stop and restart actions with their waits. An action outlives
// the page: its waits go on and its end clears the frame's action, so a
// dashboard shown again meanwhile finds the card busy.

import { useCallback, useEffect, useRef, useState } from "react";
import type { GatewayActions, LongTasks, ServiceAction } from "../../frame/frameState";
import { BackendApi, inDesktopShell, openWithShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { GatewayStatus } from "../../lib/types";
import { type ReadinessAttempt, waitForRestart, waitForStart, waitForStop } from "./serviceWaits";

export const STATUS_POLL_MS = 3000;

export const SERVICE_TEXTS = {
  starting: "正在启动 OpenClaw 服务，先拉起后台进程，再等待网页可访问...",
  started: "服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。",
  stillStarting: "服务还在启动中，请继续观察终端输出。",
  stopping: "正在停止 OpenClaw 服务，过程会同步显示在终端中",
  stillStopping: "，请继续观察终端输出。",
  restarting: "正在重启 OpenClaw 服务，先停止旧进程，再等待网页重新可访问...",
  restarted: "服务已重启，现在可以继续使用。",
  stillRestarting: "服务还在重启中，请继续观察终端输出。",
};

/** Whether any configured provider has an API key, as `get_ai_config` answers. */
export function anyProviderHasKey(config: unknown): boolean {
  const providers = (config as { configured_providers?: unknown } | null)?.configured_providers;
  return (
    Array.isArray(providers) &&
    providers.some((provider) => (provider as { has_api_key?: unknown })?.has_api_key === true)
  );
}

/** The gateway's web page in the system browser; the local address in a new window when that fails. */
export async function openGatewayPage(port: number | undefined): Promise<void> {
  try {
    await openWithShell(await BackendApi.getDashboardUrl());
  } catch {
    window.open(`http://127.0.0.1:${port ?? 18789}`, "_blank");
  }
}

export interface ServiceControl {
  pageStatus: GatewayStatus | null;
  pollPage: () => Promise<GatewayStatus | undefined>;
  message: string | null;
  setMessage: (message: string | null) => void;
  /** The local action, else the frame's. */
  action: ServiceAction | null;
  keyDialogOpen: boolean;
  closeKeyDialog: () => void;
  start: (skipKeyCheck?: boolean) => Promise<void>;
  stop: () => Promise<void>;
  restart: () => Promise<void>;
}

type FrameFields = GatewayActions & Pick<LongTasks, "serviceActionTask" | "setServiceActionTask">;

export function useServiceControl({
  refreshGatewayStatus,
  serviceActionTask,
  setServiceActionTask,
}: FrameFields): ServiceControl {
  const [pageStatus, setPageStatus] = useState<GatewayStatus | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [localAction, setLocalAction] = useState<ServiceAction | null>(null);
  const [keyDialogOpen, setKeyDialogOpen] = useState(false);
  // The latest poll's answer, for the waits that outlive this render; set by the poll itself.
  const pageStatusRef = useRef<GatewayStatus | null>(null);

  const pollPage = useCallback(async (): Promise<GatewayStatus | undefined> => {
    if (!inDesktopShell()) return undefined;
    try {
      const status = await BackendApi.getServiceStatus();
      pageStatusRef.current = status;
      setPageStatus(status);
      return status;
    } catch {
      return undefined;
    }
  }, []);

  useEffect(() => {
    // The poll sets its state only once the back end has answered.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void pollPage();
    if (!inDesktopShell()) return undefined;
    const timer = window.setInterval(() => void pollPage(), STATUS_POLL_MS);
    return () => window.clearInterval(timer);
  }, [pollPage]);

  const attempt = useCallback(async (): Promise<ReadinessAttempt> => {
    const [httpReady, latest, fetched] = await Promise.all([
      BackendApi.probeServiceReady().then(
        (ready) => ready === true,
        () => false,
      ),
      refreshGatewayStatus().catch(() => undefined),
      pollPage(),
    ]);
    return { httpReady, latest, fetched };
  }, [refreshGatewayStatus, pollPage]);

  const begin = (action: ServiceAction, text: string) => {
    setLocalAction(action);
    setServiceActionTask(action);
    setMessage(text);
  };
  const end = () => {
    setLocalAction(null);
    setServiceActionTask(null);
  };
  const refreshBoth = () => {
    void refreshGatewayStatus();
    void pollPage();
  };
  const readiness = { attempt, say: setMessage, pagePort: () => pageStatusRef.current?.port };

  const start = async (skipKeyCheck = false) => {
    if (!inDesktopShell()) return;
    if (!skipKeyCheck) {
      try {
        if (!anyProviderHasKey(await BackendApi.getAIConfig())) {
          setKeyDialogOpen(true);
          return;
        }
      } catch {
        // Without an answer there is no objection to the start.
      }
    }
    begin("starting", SERVICE_TEXTS.starting);
    try {
      setMessage(await BackendApi.startService());
      const outcome = await waitForStart(readiness);
      if (outcome.ready) {
        setMessage(SERVICE_TEXTS.started);
        void openGatewayPage(outcome.port);
      } else {
        setMessage(SERVICE_TEXTS.stillStarting);
      }
      refreshBoth();
    } catch (error) {
      setMessage(`启动失败: ${errorText(error)}`);
    } finally {
      end();
    }
  };

  const stop = async () => {
    if (!inDesktopShell()) return;
    begin("stopping", SERVICE_TEXTS.stopping);
    try {
      const answer = await BackendApi.stopService();
      const down = await waitForStop({
        poll: () => Promise.all([refreshGatewayStatus().catch(() => undefined), pollPage()]),
      });
      setMessage(down ? answer : `${answer}${SERVICE_TEXTS.stillStopping}`);
    } catch (error) {
      setMessage(`停止失败: ${errorText(error)}`);
    } finally {
      end();
    }
  };

  const restart = async () => {
    if (!inDesktopShell()) return;
    const oldPid = pageStatusRef.current?.pid ?? undefined;
    begin("restarting", SERVICE_TEXTS.restarting);
    try {
      setMessage(await BackendApi.restartService());
      const outcome = await waitForRestart(oldPid, readiness);
      if (outcome.ready) {
        setMessage(SERVICE_TEXTS.restarted);
        void openGatewayPage(outcome.port);
      } else {
        setMessage(SERVICE_TEXTS.stillRestarting);
      }
      refreshBoth();
    } catch (error) {
      setMessage(`重启失败: ${errorText(error)}`);
    } finally {
      end();
    }
  };

  return {
    pageStatus,
    pollPage,
    message,
    setMessage,
    action: localAction ?? serviceActionTask,
    keyDialogOpen,
    closeKeyDialog: () => setKeyDialogOpen(false),
    start,
    stop,
    restart,
  };
}
