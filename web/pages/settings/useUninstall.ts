// The uninstall dialog: its two options, the call, and the result it shows;
// after a success the frame checks the environment again and the dialog
// closes by itself two seconds later.

import { useEffect, useRef, useState } from "react";
import { useEnvironmentStatus } from "../../frame/frameState";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { OperationResult, UninstallOptions } from "../../lib/types";

export const CLOSE_AFTER_SUCCESS_MS = 2000;

const NO_OPTIONS: UninstallOptions = { remove_node_runtime: false, remove_config_data: false };

export function useUninstall() {
  const { refreshEnvironment } = useEnvironmentStatus();
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [options, setOptions] = useState<UninstallOptions>(NO_OPTIONS);
  const [result, setResult] = useState<OperationResult | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const close = () => {
    setOpen(false);
    setResult(null);
    setOptions(NO_OPTIONS);
  };

  const confirm = async () => {
    setRunning(true);
    setResult(null);
    try {
      const answer = await invoke_command("uninstall_openclaw", { options });
      setResult(answer);
      if (answer.success) {
        await refreshEnvironment();
        closeTimer.current = setTimeout(close, CLOSE_AFTER_SUCCESS_MS);
      }
    } catch (failure) {
      setResult({ success: false, message: "卸载失败", error: errorText(failure) });
    } finally {
      setRunning(false);
    }
  };

  return {
    open,
    running,
    options,
    result,
    show: () => setOpen(true),
    close: () => {
      if (!running) close();
    },
    setOption: (key: keyof UninstallOptions, value: boolean) => setOptions((current) => ({ ...current, [key]: value })),
    confirm: () => void confirm(),
  };
}

export type UninstallState = ReturnType<typeof useUninstall>;
