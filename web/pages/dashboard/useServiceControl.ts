// The service card's state: the page's own gateway poll, its notice, and the
// start, stop and restart actions with their waits. An action outlives the
// page: its waits go on and its end clears the frame's action, so a dashboard
// shown again meanwhile finds the card busy. The notice belongs to this
// showing of the page: shown again, the card starts without one.

import { useCallback, useEffect, useRef, useState } from "react";
import type { GatewayActions, LongTasks, ServiceAction } from "../../frame/frameState";
import { BackendApi, inDesktopShell, openWithShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { GatewayStatus } from "../../lib/types";
import {
  EXIT_LINES,
  exitedNotice,
  failure,
  progress,
  type ServiceNotice,
  NOTICE_TEXTS,
  shownNotice,
  stillWaiting,
  stopped,
  success,
} from "./serviceNotice";
import { type ReadinessAttempt, type WaitOutcome, waitForRestart, waitForStart, waitForStop } from "./serviceWaits";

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

/**
 * A wait after a start or restart, given up as soon as the background job
 * fails: then its error is the answer. A job that succeeds leaves the wait to
 * see the web layer answer.
 */
export async function waitUnlessJobFails(
  wait: (abandoned: () => boolean) => Promise<WaitOutcome>,
): Promise<WaitOutcome | { failed: string }> {
  const job = { failed: null as string | null };
  const failed = new Promise<{ failed: string }>((resolve) => {
    BackendApi.waitServiceJob().catch((error: unknown) => {
      job.failed = errorText(error);
      resolve({ failed: job.failed });
    });
  });
  return Promise.race([wait(() => job.failed !== null), failed]);
}

export interface ServiceControl {
  pageStatus: GatewayStatus | null;
  pollPage: () => Promise<GatewayStatus | undefined>;
  /** What the card says, as it stands beside the page's status. */
  notice: ServiceNotice | null;
  /** A failure for want of the install is void once the install is done. */
  forgetSetupFailure: () => void;
  /** The local action, else the frame's. */
  action: ServiceAction | null;
  keyDialogOpen: boolean;
  closeKeyDialog: () => void;
  start: (skipKeyCheck?: boolean) => Promise<void>;
  stop: () => Promise<void>;
  restart: () => Promise<void>;
}

type FrameFields = GatewayActions &
  Pick<LongTasks, "serviceActionTask" | "setServiceActionTask" | "installingTask" | "updatingTask">;

export function useServiceControl({
  refreshGatewayStatus,
  serviceActionTask,
  setServiceActionTask,
  installingTask,
  updatingTask,
}: FrameFields): ServiceControl {
  const [pageStatus, setPageStatus] = useState<GatewayStatus | null>(null);
  const [notice, setNotice] = useState<ServiceNotice | null>(null);
  const [localAction, setLocalAction] = useState<ServiceAction | null>(null);
  const [keyDialogOpen, setKeyDialogOpen] = useState(false);
  // The latest poll's answer, for the waits that outlive this render; set by the poll itself.
  const pageStatusRef = useRef<GatewayStatus | null>(null);
  // Whether a start, stop or restart of this showing of the page runs.
  const actionRef = useRef(false);
  // An install or update stops the gateway on its own way: that is no exit by itself.
  const frameBusy = serviceActionTask !== null || installingTask !== null || updatingTask !== null;
  const frameBusyRef = useRef(frameBusy);
  useEffect(() => {
    frameBusyRef.current = frameBusy;
  }, [frameBusy]);
  // A stop was asked for and the gateway not yet seen down.
  const stopAskedRef = useRef(false);

  // The gateway went down while no action of the page ran: a stop asked for
  // earlier took effect, or it exited by itself, its error log saying why.
  const reportDown = useCallback(async () => {
    if (stopAskedRef.current) {
      stopAskedRef.current = false;
      setNotice(stopped(NOTICE_TEXTS.stopped));
      return;
    }
    let lines: string[] = [];
    try {
      lines = (await BackendApi.getLogFilePage("gateway_err", undefined, EXIT_LINES)).lines;
    } catch {
      // Without the log the notice still says that the gateway exited.
    }
    if (!actionRef.current) setNotice(exitedNotice(lines));
  }, []);

  const pollPage = useCallback(async (): Promise<GatewayStatus | undefined> => {
    if (!inDesktopShell()) return undefined;
    try {
      const status = await BackendApi.getServiceStatus();
      const wasRunning = pageStatusRef.current?.running === true;
      pageStatusRef.current = status;
      setPageStatus(status);
      // Down while a saved change restarts it is no exit of its own.
      if (wasRunning && !status.running && !status.activity && !actionRef.current && !frameBusyRef.current)
        void reportDown();
      return status;
    } catch {
      return undefined;
    }
  }, [reportDown]);

  // A start or restart that the card stopped waiting for has come through
  // once the gateway runs and its web layer answers: the wait's notice goes.
  const noticeRef = useRef<ServiceNotice | null>(null);
  useEffect(() => {
    noticeRef.current = notice;
  }, [notice]);
  const clearWaitOnceServing = useCallback(async () => {
    const status = pageStatusRef.current;
    if (!noticeRef.current?.untilRunning || actionRef.current || !status?.running || status.activity) return;
    if (await BackendApi.probeServiceReady().catch(() => false))
      setNotice((current) => (current?.untilRunning ? null : current));
  }, []);

  useEffect(() => {
    // The poll sets its state only once the back end has answered.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void pollPage();
    if (!inDesktopShell()) return undefined;
    const timer = window.setInterval(() => void pollPage().then(clearWaitOnceServing), STATUS_POLL_MS);
    return () => window.clearInterval(timer);
  }, [pollPage, clearWaitOnceServing]);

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
    actionRef.current = true;
    setLocalAction(action);
    setServiceActionTask(action);
    setNotice(progress(text));
  };
  const end = () => {
    actionRef.current = false;
    setLocalAction(null);
    setServiceActionTask(null);
  };
  const refreshBoth = () => {
    void refreshGatewayStatus();
    void pollPage();
  };
  const readiness = {
    attempt,
    say: (text: string) => setNotice(progress(text)),
    pagePort: () => pageStatusRef.current?.port,
  };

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
      setNotice(progress(await BackendApi.startService()));
      const outcome = await waitUnlessJobFails((abandoned) => waitForStart({ ...readiness, abandoned }));
      if ("failed" in outcome) {
        setNotice(failure("启动失败", outcome.failed));
      } else if (outcome.ready) {
        setNotice(success(SERVICE_TEXTS.started));
        void openGatewayPage(outcome.port);
      } else {
        setNotice(stillWaiting(SERVICE_TEXTS.stillStarting));
      }
      refreshBoth();
    } catch (error) {
      setNotice(failure("启动失败", errorText(error)));
    } finally {
      end();
    }
  };

  const stop = async () => {
    if (!inDesktopShell()) return;
    begin("stopping", SERVICE_TEXTS.stopping);
    stopAskedRef.current = true;
    try {
      const answer = await BackendApi.stopService();
      const down = await waitForStop({
        poll: () => Promise.all([refreshGatewayStatus().catch(() => undefined), pollPage()]),
      });
      if (down) stopAskedRef.current = false;
      setNotice(down ? stopped(answer) : progress(`${answer}${SERVICE_TEXTS.stillStopping}`));
    } catch (error) {
      stopAskedRef.current = false;
      setNotice(failure("停止失败", errorText(error)));
    } finally {
      end();
    }
  };

  const restart = async () => {
    if (!inDesktopShell()) return;
    const oldPid = pageStatusRef.current?.pid ?? undefined;
    begin("restarting", SERVICE_TEXTS.restarting);
    try {
      setNotice(progress(await BackendApi.restartService()));
      const outcome = await waitUnlessJobFails((abandoned) => waitForRestart(oldPid, { ...readiness, abandoned }));
      if ("failed" in outcome) {
        setNotice(failure("重启失败", outcome.failed));
      } else if (outcome.ready) {
        setNotice(success(SERVICE_TEXTS.restarted));
        void openGatewayPage(outcome.port);
      } else {
        setNotice(stillWaiting(SERVICE_TEXTS.stillRestarting));
      }
      refreshBoth();
    } catch (error) {
      setNotice(failure("重启失败", errorText(error)));
    } finally {
      end();
    }
  };

  return {
    pageStatus,
    pollPage,
    notice: shownNotice(notice, pageStatus),
    forgetSetupFailure: () => setNotice((current) => (current?.needsSetup ? null : current)),
    action: localAction ?? serviceActionTask,
    keyDialogOpen,
    closeKeyDialog: () => setKeyDialogOpen(false),
    start,
    stop,
    restart,
  };
}
