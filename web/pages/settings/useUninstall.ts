// The uninstall dialog: its two options, the call, and the result it shows;
// after a success the frame checks the environment again and the dialog
// closes by itself two seconds later.

import { useState } from "react";
import { useEnvironmentStatus } from "../../frame/frameState";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { OperationResult, UninstallOptions } from "../../lib/types";
import { useAction } from "../../lib/useAction";
import { usePoll } from "../../lib/usePoll";

export const CLOSE_AFTER_SUCCESS_MS = 2000;

const NO_OPTIONS: UninstallOptions = { remove_node_runtime: false, remove_config_data: false };

export function useUninstall() {
  const { refreshEnvironment } = useEnvironmentStatus();
  const [open, setOpen] = useState(false);
  const [options, setOptions] = useState<UninstallOptions>(NO_OPTIONS);
  const [result, setResult] = useState<OperationResult | null>(null);

  const close = () => {
    setOpen(false);
    setResult(null);
    setOptions(NO_OPTIONS);
  };

  // A failed call is shown as a result of its own, in the dialog's result box.
  const uninstall = useAction(async (chosen: UninstallOptions) => {
    setResult(null);
    const answer = await invoke_command("uninstall_openclaw", { options: chosen }).catch(
      (failure: unknown): OperationResult => ({ success: false, message: "卸载失败", error: errorText(failure) }),
    );
    setResult(answer);
    if (answer.success) await refreshEnvironment();
  });

  usePoll(
    async () => {
      close();
      return null;
    },
    { active: open && result?.success === true && !uninstall.busy, first: CLOSE_AFTER_SUCCESS_MS, deps: [] },
  );

  return {
    open,
    running: uninstall.busy,
    options,
    result,
    show: () => setOpen(true),
    close: () => {
      if (!uninstall.busy) close();
    },
    setOption: (key: keyof UninstallOptions, value: boolean) => setOptions((current) => ({ ...current, [key]: value })),
    confirm: () => void uninstall.run(options),
  };
}

export type UninstallState = ReturnType<typeof useUninstall>;
