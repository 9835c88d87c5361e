// The about page's state: the version shown, and its own update check and
// download (the frame's periodic check is separate and shares nothing).

import { useCallback, useEffect, useState } from "react";
import { BackendApi, getAppVersion, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { ClientUpdateCheck } from "../../lib/types";

export const IDLE_STATUS = "点击右侧检查更新按钮检查新版本";
const DEV_ONLY = "开发环境下无法检查客户端更新";

async function readVersion(): Promise<string> {
  if (!inDesktopShell()) return "开发环境";
  try {
    return await getAppVersion();
  } catch {
    try {
      return (await BackendApi.getClientVersion()) || "未知版本";
    } catch {
      return "未知版本";
    }
  }
}

export interface About {
  versionText: string;
  update: ClientUpdateCheck | null;
  checking: boolean;
  downloading: boolean;
  statusText: string;
  detailText: string | null;
  downloadPath: string | null;
  check: () => Promise<void>;
  download: () => Promise<void>;
}

export function useAbout(): About {
  const [versionText, setVersionText] = useState("读取中...");
  const [update, setUpdate] = useState<ClientUpdateCheck | null>(null);
  const [checking, setChecking] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [statusText, setStatusText] = useState(IDLE_STATUS);
  const [detailText, setDetailText] = useState<string | null>(null);
  const [downloadPath, setDownloadPath] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    void readVersion().then((text) => {
      if (!gone) setVersionText(text);
    });
    return () => {
      gone = true;
    };
  }, []);

  const check = useCallback(async () => {
    if (!inDesktopShell()) {
      setUpdate(null);
      setStatusText(DEV_ONLY);
      setDetailText(DEV_ONLY);
      setDownloadPath(null);
      return;
    }
    setChecking(true);
    try {
      const answer = await BackendApi.checkClientUpdate();
      if (answer.update_available) {
        setUpdate(answer);
        setStatusText(
          answer.same_version_build_update
            ? "检测到同版本新构建，请通过上方横幅完成更新"
            : "检测到新版本，请通过上方横幅完成更新",
        );
        setDetailText(null);
      } else if (answer.error) {
        // The back end answers a service it could not ask with its error:
        // that is no "up to date".
        setUpdate(null);
        setStatusText("检查更新失败");
        setDetailText(`检查更新失败: ${answer.error}`);
      } else {
        setUpdate(null);
        setStatusText("已是最新版");
        setDetailText(null);
      }
      setDownloadPath(null);
    } catch (error) {
      setUpdate(null);
      setStatusText("检查更新失败");
      setDetailText(`检查更新失败: ${errorText(error)}`);
    } finally {
      setChecking(false);
    }
  }, []);

  const download = useCallback(async () => {
    if (!inDesktopShell()) return;
    setDownloading(true);
    setDownloadPath(null);
    try {
      const answer = await BackendApi.downloadClientUpdate();
      setDetailText(answer.error || answer.message);
      setStatusText(answer.success ? "已下载新版安装包" : "下载更新失败");
      setDownloadPath(answer.file_path);
      if (!answer.success) {
        // The banner follows what the service offers now.
        const again = await BackendApi.checkClientUpdate().catch(() => null);
        if (again) setUpdate(again);
      }
    } catch (error) {
      setStatusText("下载更新失败");
      setDetailText(`下载更新失败: ${errorText(error)}`);
    } finally {
      setDownloading(false);
    }
  }, []);

  return { versionText, update, checking, downloading, statusText, detailText, downloadPath, check, download };
}
