import { useCallback, useEffect, useState } from "react";
import { BackendApi, inDesktopShell } from "../lib/api";
import { errorText } from "../lib/errorText";
import { appLog } from "../lib/logStore";
import type { ClientUpdateCheck } from "../lib/types";
import { type UpdateBannerProps, updateKey } from "./UpdateBanner";

const CLIENT_UPDATE_POLL_MS = 1_800_000;

/** Polls for a client update; answers the banner to show, or null while there is none or it was put off. */
export function useClientUpdate(): UpdateBannerProps | null {
  const [update, setUpdate] = useState<ClientUpdateCheck | null>(null);
  const [dismissedKey, setDismissedKey] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [downloadMessage, setDownloadMessage] = useState<string | null>(null);
  const [downloadPath, setDownloadPath] = useState<string | null>(null);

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

  const download = async () => {
    setDownloadMessage(null);
    setDownloadPath(null);
    setDownloading(true);
    try {
      const answer = await BackendApi.downloadClientUpdate();
      if (answer.success) {
        setDownloadMessage(answer.message);
        setDownloadPath(answer.file_path);
      } else {
        setDownloadMessage(answer.error || answer.message || "客户端下载失败");
      }
    } catch (error) {
      setDownloadMessage(`客户端下载失败: ${errorText(error)}`);
    } finally {
      setDownloading(false);
    }
  };

  const key = updateKey(update);
  if (!update || key === null || key === dismissedKey) return null;
  return {
    update,
    downloading,
    downloadMessage,
    downloadPath,
    onDownload: download,
    onDismiss: () => setDismissedKey(key),
  };
}
