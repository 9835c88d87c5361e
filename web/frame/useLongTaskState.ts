import { useMemo, useState } from "react";
import type { InstallTask, LongTasks, ServiceAction, TaskNotice, UpdateTask } from "./frameState";

/** The frame's record of the long tasks under way, which outlive the page that started them. */
export function useLongTaskState(): LongTasks {
  const [installingTask, setInstallingTask] = useState<InstallTask | null>(null);
  const [updatingTask, setUpdatingTask] = useState<UpdateTask | null>(null);
  const [serviceActionTask, setServiceActionTask] = useState<ServiceAction | null>(null);
  const [installStatusMessage, setInstallStatusMessage] = useState<TaskNotice | null>(null);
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
