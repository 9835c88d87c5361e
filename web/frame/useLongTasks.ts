import { useMemo, useState } from "react";
import type { FrameState, InstallTask, ServiceAction, UpdateTask } from "./frameState";

export type LongTasks = Pick<
  FrameState,
  | "installingTask"
  | "setInstallingTask"
  | "updatingTask"
  | "setUpdatingTask"
  | "serviceActionTask"
  | "setServiceActionTask"
  | "installStatusMessage"
  | "setInstallStatusMessage"
>;

/** The frame's record of the long tasks under way, which outlive the page that started them. */
export function useLongTasks(): LongTasks {
  const [installingTask, setInstallingTask] = useState<InstallTask | null>(null);
  const [updatingTask, setUpdatingTask] = useState<UpdateTask | null>(null);
  const [serviceActionTask, setServiceActionTask] = useState<ServiceAction | null>(null);
  const [installStatusMessage, setInstallStatusMessage] = useState<string | null>(null);
  return useMemo(
    () => ({
      installingTask,
      setInstallingTask,
      updatingTask,
      setUpdatingTask,
      serviceActionTask,
      setServiceActionTask,
      installStatusMessage,
      setInstallStatusMessage,
    }),
    [installingTask, updatingTask, serviceActionTask, installStatusMessage],
  );
}
