import { useCallback, useEffect, useState } from "react";
import { BackendApi, inDesktopShell } from "../lib/api";
import { appLog } from "../lib/logStore";
import type { ClientUpdateCheck } from "../lib/types";
import { useAction } from "../lib/useAction";
import { type UpdateBannerProps, updateKey } from "./UpdateBanner";

const CLIENT_UPDATE_POLL_MS = 1_800_000;

/** Polls for a client update; answers the banner to show, or null while there is none or it was put off. */
export function useClientUpdate(): UpdateBannerProps | null {
  const [update, setUpdate] = useState<ClientUpdateCheck | null>(null);
  const [dismissedKey, setDismissedKey] = useState<string | null>(null);

  const check = useCallback(async () => {
    try {
      const answer = await BackendApi.checkClientUpdate();
      if (answer?.update_available) {
        appLog.info("检测到客户端更新", answer);
        setUpdate(answer);
      } else {
        setUpdate(null);
      }
    } catch (error) {
      appLog.warn("客户端更新检查失败", error);
    }
  }, []);

  useEffect(() => {
    if (!inDesktopShell()) return undefined;
    // The check sets its state only once the back end has answered.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void check();
    const timer = window.setInterval(() => void check(), CLIENT_UPDATE_POLL_MS);
    return () => window.clearInterval(timer);
  }, [check]);

  // The file of the newest download, shown after its message when that download succeeded.
  const [downloadedFile, setDownloadedFile] = useState<string | null>(null);
  const download = useAction(() => BackendApi.downloadClientUpdate(), {
    then: (answer) => setDownloadedFile(answer.file_path),
    done: (answer) =>
      answer.success
        ? { tone: "success", text: answer.message }
        : { tone: "error", text: answer.error || answer.message || "客户端下载失败" },
    failed: "客户端下载失败: ",
  });

  const key = updateKey(update);
  if (!update || key === null || key === dismissedKey) return null;
  return {
    update,
    downloading: download.busy,
    downloadMessage: download.outcome?.text ?? null,
    downloadPath: download.outcome?.tone === "success" ? downloadedFile : null,
    onDownload: () => void download.run(),
    onDismiss: () => setDismissedKey(key),
  };
}
