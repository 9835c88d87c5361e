// The service card's state: the window's gateway status, which the page also
// polls on its own beat, its notice, and the start, stop and restart actions
// with their waits. An action outlives the page: its waits go on and its end
// clears the frame's action, so a dashboard shown again meanwhile finds the
// card busy. The notice belongs to this showing of the page: shown again, the
// card starts without one.

import { useEffect, useRef, useState } from "react";
import type { GatewayActions, GatewayState, LongTasks, ServiceAction } from "../../frame/frameState";
import { BackendApi, inDesktopShell, openWithShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { useAction } from "../../lib/useAction";
import { usePoll } from "../../lib/usePoll";
import type { GatewayStatus } from "../../lib/types";
import {
  EXIT_LINES,
  exitedNotice,
  failure,
  progress,
  type ServiceNotice,
  NOTICE_TEXTS,
  shownNotice,
  statusFailed,
  stillWaiting,
  stopped,
  success,
} from "./serviceNotice";
import { settle } from "./gatewayExit";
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
  /** A look at the gateway's status of the page's own, by whoever may find the gateway down (an install). */
  look: () => Promise<GatewayStatus | undefined>;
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

type FrameFields = GatewayState &
  GatewayActions &
  Pick<LongTasks, "serviceActionTask" | "setServiceActionTask" | "installingTask" | "updatingTask">;

const FAILURE_PREFIXES: Record<ServiceAction, string> = {
  starting: "启动失败",
  stopping: "停止失败",
  restarting: "重启失败",
};

/** Whether a key check lets the start go on: a failed check is no objection. */
const keyCheckPasses = () => BackendApi.getAIConfig().then(anyProviderHasKey, () => true);

export function useServiceControl({
  gatewayStatus,
  refreshGatewayStatus,
  serviceActionTask,
  setServiceActionTask,
  installingTask,
  updatingTask,
}: FrameFields): ServiceControl {
  const shell = inDesktopShell();
  const [notice, setNotice] = useState<ServiceNotice | null>(null);
  const [keyDialogOpen, setKeyDialogOpen] = useState(false);
  // A stop was asked for and the gateway not yet seen down.
  const [stopPending, setStopPending] = useState(false);

  // A failure the status reports ends what the card said of where a start or
  // stop stood: those words do not come back once the failure is over.
  const failed = statusFailed(gatewayStatus);
  const [failureSeen, setFailureSeen] = useState(failed);
  if (failed !== failureSeen) {
    setFailureSeen(failed);
    if (failed) setNotice((current) => (current?.kind === "error" ? current : null));
  }

  // The last status of the page's own looks that was no step on the way
  // (gatewayExit.ts). Only the page's own looks count (the frame's beat may
  // see the exit first); until one settles it, the status the page is shown with.
  const settled = useRef<GatewayStatus | null>(null);
  useEffect(() => {
    if (!settled.current && gatewayStatus)
      settled.current = settle(null, { status: gatewayStatus, downExpected: true }).settled;
  }, [gatewayStatus]);

  // The gateway's last words for the notice of its exit: without the log the
  // notice still says that it exited.
  const exitLines = () =>
    BackendApi.getLogFilePage("gateway_err", undefined, EXIT_LINES).then(
      (page) => page.lines,
      () => [],
    );

  // A look found the gateway down while nothing that takes it down ran: a stop
  // asked for earlier took effect, or it exited by itself, its error log
  // saying why. Only a gateway the manager launched writes that log: of one
  // started elsewhere, the log holds another process's lines.
  const reportDown = async (exited: GatewayStatus | null) => {
    if (stopPending) {
      setStopPending(false);
      setNotice(stopped(NOTICE_TEXTS.stopped));
      return;
    }
    const lines = exited?.launched === false ? [] : await exitLines();
    // An action started meanwhile speaks for itself.
    setNotice((current) => (current?.kind === "progress" && !current.untilRunning ? current : exitedNotice(lines)));
  };

  // A look of the page's own: the window's status asked once more, settled as
  // its answer arrives, with whether whoever looked may find the gateway down.
  // The waits read the answer as they go, without waiting for the page to draw
  // it. A failure changes nothing.
  const look = async (downExpected: boolean): Promise<GatewayStatus | undefined> => {
    if (!shell) return undefined;
    const answer = await refreshGatewayStatus().catch(() => undefined);
    if (answer) {
      const before = settled.current;
      const step = settle(before, { status: answer, downExpected });
      settled.current = step.settled;
      if (step.exited) await reportDown(before);
    }
    return answer;
  };

  const say = (text: string) => setNotice(progress(text));
  // The waits' looks: a restart's find the gateway down on its way, and a
  // start's wait tells an exit during it itself.
  const readiness = {
    attempt: async (): Promise<ReadinessAttempt> => {
      const [httpReady, status] = await Promise.all([
        BackendApi.probeServiceReady().then(
          (ready) => ready === true,
          () => false,
        ),
        look(true),
      ]);
      return { httpReady, status };
    },
    say,
    shownPort: () => gatewayStatus?.port,
  };

  // Each action holds the frame's action from its start to its end, whatever
  // happens, and ends in one notice; it never fails the run.
  const holding = (action: ServiceAction, work: () => Promise<void>) => async () => {
    setServiceActionTask(action);
    await work().catch((error: unknown) => {
      if (action === "stopping") setStopPending(false);
      setNotice(failure(FAILURE_PREFIXES[action], errorText(error)));
    });
    setServiceActionTask(null);
  };

  const starting = useAction(() =>
    holding("starting", async () => {
      say(SERVICE_TEXTS.starting);
      say(await BackendApi.startService());
      const outcome = await waitUnlessJobFails((abandoned) => waitForStart({ ...readiness, abandoned }));
      if ("failed" in outcome) {
        setNotice(failure(FAILURE_PREFIXES.starting, outcome.failed));
      } else if (outcome.ready) {
        setNotice(success(SERVICE_TEXTS.started));
        void openGatewayPage(outcome.port);
      } else if (outcome.exited) {
        setNotice(exitedNotice(await exitLines()));
      } else {
        setNotice(stillWaiting(SERVICE_TEXTS.stillStarting));
      }
      // A gateway found down now exited after the start, unless the start
      // failed or reported that exit itself. Looked at before the action ends,
      // so the beat never sees the end without this look.
      await look("failed" in outcome || outcome.exited === true);
    })(),
  );

  const stopping = useAction(() =>
    holding("stopping", async () => {
      say(SERVICE_TEXTS.stopping);
      setStopPending(true);
      const answer = await BackendApi.stopService();
      const down = await waitForStop({
        poll: () => look(true),
      });
      if (down) setStopPending(false);
      setNotice(down ? stopped(answer) : progress(`${answer}${SERVICE_TEXTS.stillStopping}`));
    })(),
  );

  const restarting = useAction(async () => {
    const oldPid = gatewayStatus?.pid ?? undefined;
    await holding("restarting", async () => {
      say(SERVICE_TEXTS.restarting);
      say(await BackendApi.restartService());
      const outcome = await waitUnlessJobFails((abandoned) => waitForRestart(oldPid, { ...readiness, abandoned }));
      if ("failed" in outcome) {
        setNotice(failure(FAILURE_PREFIXES.restarting, outcome.failed));
      } else if (outcome.ready) {
        setNotice(success(SERVICE_TEXTS.restarted));
        void openGatewayPage(outcome.port);
      } else {
        setNotice(stillWaiting(SERVICE_TEXTS.stillRestarting));
      }
      // Down now after a restart that came back is an exit; else the restart's own.
      await look(!("ready" in outcome && outcome.ready));
    })();
  });

  const localAction: ServiceAction | null = starting.busy
    ? "starting"
    : stopping.busy
      ? "stopping"
      : restarting.busy
        ? "restarting"
        : null;
  // An install or update stops the gateway on its own way: that is no exit by itself.
  const frameBusy = serviceActionTask !== null || installingTask !== null || updatingTask !== null;

  // A start or restart that the card stopped waiting for has come through once
  // the gateway runs and its web layer answers: the wait's notice goes.
  const clearWaitOnceServing = async (now: GatewayStatus | null | undefined) => {
    if (!notice?.untilRunning || localAction || !now?.running || now.activity) return;
    if (await BackendApi.probeServiceReady().catch(() => false))
      setNotice((current) => (current?.untilRunning ? null : current));
  };

  usePoll(
    async () => {
      const now = await look(localAction !== null || frameBusy);
      await clearWaitOnceServing(now ?? gatewayStatus);
      return STATUS_POLL_MS;
    },
    { active: shell, first: STATUS_POLL_MS, deps: [] },
  );

  return {
    look: () => look(true),
    notice: shownNotice(notice, gatewayStatus),
    forgetSetupFailure: () => setNotice((current) => (current?.needsSetup ? null : current)),
    action: localAction ?? serviceActionTask,
    keyDialogOpen,
    closeKeyDialog: () => setKeyDialogOpen(false),
    start: async (skipKeyCheck = false) => {
      if (!shell) return;
      if (!skipKeyCheck && !(await keyCheckPasses())) {
        setKeyDialogOpen(true);
        return;
      }
      await starting.run();
    },
    stop: async () => {
      if (shell) await stopping.run();
    },
    restart: async () => {
      if (shell) await restarting.run();
    },
  };
}
