// The about page: the manager's version, its own update check with a banner
// to download a new installer, and the technical-support image.

import { useState } from "react";
import { Download, Info, LifeBuoy, Loader2, RefreshCw } from "lucide-react";
import { Button } from "../../frame/Button";
import { Card, CardHeader } from "../../frame/ui/Card";
import { detailBesideStatus, packageLine, supportImageUrl, updatePrompt } from "./aboutView";
import { useAbout } from "./useAbout";

export default function AboutPage() {
  const about = useAbout();
  // A support image that does not load is left out, never shown broken.
  const [imageFailed, setImageFailed] = useState(false);
  const offered = about.update?.update_available ? about.update : null;
  const busy = about.check.busy || about.download.busy;
  const pkgLine = packageLine(about.update?.package);
  const detail = detailBesideStatus(about.statusText, about.detailText);

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-6 pb-6">
      {offered && (
        <div
          data-testid="about-update-banner"
          className="sticky top-0 z-10 flex items-start gap-4 rounded-2xl border border-accent/30 bg-[var(--bg-card)] px-5 py-4 shadow-[var(--shadow-card)]"
        >
          <div className="min-w-0 flex-1 space-y-1 text-sm">
            <div className="font-medium text-[var(--text-primary)]">{updatePrompt(offered, about.versionText)}</div>
            <div className="text-xs text-[var(--text-secondary)]">
              下载完成后请退出应用，自行卸载当前版本，再安装最新版。
            </div>
            {about.detailText && (
              <div className="break-all text-xs text-[var(--text-secondary)]">
                {about.detailText}
                {about.downloadPath ? `：${about.downloadPath}` : ""}
              </div>
            )}
          </div>
          <Button disabled={busy} onClick={() => void about.download.run()} className="shrink-0">
            {about.download.busy ? <Loader2 size={15} className="animate-spin" /> : <Download size={15} />}
            {about.download.busy ? "下载中..." : "下载新版"}
          </Button>
        </div>
      )}

      <Card>
        <CardHeader
          title="客户端信息"
          icon={Info}
          actions={
            <Button variant="secondary" disabled={busy} onClick={() => void about.check.run()} className="shrink-0">
              {about.check.busy ? <Loader2 size={15} className="animate-spin" /> : <RefreshCw size={15} />}
              {about.check.busy ? "检查中..." : "检查更新"}
            </Button>
          }
        />
        <div className="space-y-2 text-sm">
          <div className="flex items-baseline gap-3">
            <span className="text-[var(--text-secondary)]">当前版本</span>
            <span className="font-mono font-semibold text-[var(--text-primary)]" data-testid="about-version">
              {about.versionText}
            </span>
          </div>
          <div className="text-[var(--text-secondary)]" data-testid="about-status">
            {about.statusText}
          </div>
          {pkgLine && <div className="text-xs text-[var(--text-tertiary)]">{pkgLine}</div>}
          {detail && !offered && (
            <div className="break-all text-sm text-red-600 dark:text-red-400" data-testid="about-detail">
              {detail}
            </div>
          )}
        </div>
      </Card>

      {/* The lines ask the user to scan: without the image there is nothing to scan. */}
      {supportImageUrl && !imageFailed && (
        <Card>
          <CardHeader title="技术支持" icon={LifeBuoy} />
          <div className="flex items-center gap-5">
            <img
              src={supportImageUrl}
              alt="技术支持二维码"
              onError={() => setImageFailed(true)}
              className="h-32 w-32 shrink-0 rounded-xl border border-[var(--border-secondary)] bg-white object-contain"
            />
            <div className="space-y-1">
              <div className="text-sm font-medium text-[var(--text-primary)]">扫码获取技术支持</div>
              <div className="text-xs text-[var(--text-secondary)]">关注Tessaro公众号，获取最新资讯与问题解答</div>
            </div>
          </div>
        </Card>
      )}
    </div>
  );
}
