// The about page's state: the version shown, and its own update check and
// download (the frame's periodic check is separate and shares nothing). Both
// end in a change of one report: the offered update, the status line, the
// detail and the downloaded file.

import { useState } from "react";
import { BackendApi, getAppVersion, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { ClientUpdateCheck } from "../../lib/types";
import { type Action, useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";

export const IDLE_STATUS = "点击右侧检查更新按钮检查新版本";
const DEV_ONLY = "开发环境下无法检查客户端更新";

export interface UpdateReport {
  update: ClientUpdateCheck | null;
  statusText: string;
  detailText: string | null;
  downloadPath: string | null;
}

type Change = (last: UpdateReport) => UpdateReport;

const IDLE: UpdateReport = { update: null, statusText: IDLE_STATUS, detailText: null, downloadPath: null };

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

function checked(answer: ClientUpdateCheck): Change {
  if (answer.update_available) {
    return () => ({
      update: answer,
      statusText: answer.same_version_build_update
        ? "检测到同版本新构建，请通过上方横幅完成更新"
        : "检测到新版本，请通过上方横幅完成更新",
      detailText: null,
      downloadPath: null,
    });
  }
  // The back end answers a service it could not ask with its error: that is no "up to date".
  if (answer.error) return checkFailed(answer.error);
  return () => ({ update: null, statusText: "已是最新版", detailText: null, downloadPath: null });
}

function checkFailed(text: string): Change {
  return (last) => ({ ...last, update: null, statusText: "检查更新失败", detailText: `检查更新失败: ${text}` });
}

async function checkUpdate(): Promise<Change> {
  if (!inDesktopShell())
    return () => ({ update: null, statusText: DEV_ONLY, detailText: DEV_ONLY, downloadPath: null });
  return BackendApi.checkClientUpdate().then(checked, (error: unknown) => checkFailed(errorText(error)));
}

async function downloadUpdate(): Promise<Change> {
  if (!inDesktopShell()) return (last) => last;
  const answer = await BackendApi.downloadClientUpdate().catch((error: unknown) => errorText(error));
  if (typeof answer === "string") {
    return (last) => ({
      ...last,
      statusText: "下载更新失败",
      detailText: `下载更新失败: ${answer}`,
      downloadPath: null,
    });
  }
  // After a failed download the banner follows what the service offers now.
  const again = answer.success ? null : await BackendApi.checkClientUpdate().catch(() => null);
  return (last) => ({
    update: again ?? last.update,
    statusText: answer.success ? "已下载新版安装包" : "下载更新失败",
    detailText: answer.error || answer.message,
    downloadPath: answer.file_path,
  });
}

export interface About extends UpdateReport {
  versionText: string;
  check: Action<[], Change>;
  download: Action<[], Change>;
}

export function useAbout(): About {
  const version = useLoad(() => readVersion(), []);
  const [report, setReport] = useState(IDLE);
  const check = useAction(checkUpdate, { then: setReport });
  const download = useAction(
    () => {
      setReport((last) => ({ ...last, downloadPath: null }));
      return downloadUpdate();
    },
    { then: setReport },
  );
  return { versionText: version.data ?? "读取中...", ...report, check, download };
}
