import { ExternalLink, Link2, Loader2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { BackendApi, openWithShell } from "../lib/api";
import { useAction } from "../lib/useAction";
import { copyText } from "./clipboard";
import { useGatewayStatus, useNavigation } from "./frameState";
import { pageDescriptor } from "./pages";
import { Outcome } from "./ui/Outcome";

export function isLocalOnlyLink(link: string): boolean {
  try {
    const host = new URL(link).hostname;
    return host === "127.0.0.1" || host === "localhost";
  } catch {
    return link.includes("127.0.0.1") || link.includes("localhost");
  }
}

export function Header() {
  const { currentPage } = useNavigation();
  const { gatewayStatus } = useGatewayStatus();
  const { t } = useTranslation();
  const [opening, setOpening] = useState(false);
  const { header } = pageDescriptor(currentPage);
  const port = gatewayStatus?.port ?? 18789;

  // What the copy answered shows under its button, in the page's own words
  // rather than the web view's message box.
  const copy = useAction(
    async () => {
      const link = await BackendApi.getDashboardShareUrl().catch(logCopyFailure);
      await copyText(link).catch(logCopyFailure);
      return link;
    },
    {
      done: (link) =>
        isLocalOnlyLink(link)
          ? "访问链接已复制，但当前配置仅限本机打开。若要发给同一网络里的其他设备，请先在设置里开启局域网访问。"
          : "访问链接已复制，可以直接粘贴给同一网络里的其他设备。",
      failed: "复制访问链接失败: ",
    },
  );

  const openDashboard = async () => {
    setOpening(true);
    try {
      const url = await BackendApi.getDashboardUrl();
      await openWithShell(url);
    } catch (error) {
      console.error("打开 Dashboard 失败:", error);
      window.open(`http://127.0.0.1:${port}`, "_blank");
    } finally {
      setOpening(false);
    }
  };

  return (
    <header className="titlebar-drag flex h-16 shrink-0 items-center justify-between border-b border-[var(--border-secondary)] bg-[var(--bg-sidebar)]/80 px-6 backdrop-blur">
      <div className="titlebar-no-drag min-w-0">
        <h1 className="truncate text-lg font-semibold text-[var(--text-primary)]">
          {t(`header.${currentPage}.title`, { defaultValue: header.title })}
        </h1>
        <p className="truncate text-xs text-[var(--text-secondary)]">
          {t(`header.${currentPage}.description`, { defaultValue: header.description })}
        </p>
      </div>
      <div className="titlebar-no-drag flex items-center gap-2">
        {gatewayStatus?.running && (
          <div className="relative">
            <button
              type="button"
              title="复制可分享访问链接"
              disabled={copy.busy || opening}
              onClick={() => void copy.run()}
              className="inline-flex items-center gap-1.5 rounded-lg border border-[var(--border-primary)] px-3 py-1.5 text-sm text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
            >
              {copy.busy ? <Loader2 size={15} className="animate-spin" /> : <Link2 size={15} />}
              复制访问链接
            </button>
            {copy.outcome && (
              <div className="absolute right-0 top-full z-30 mt-2 w-80 rounded-lg border border-[var(--border-secondary)] bg-[var(--bg-card)] px-3 py-2 shadow-lg">
                <Outcome of={copy} compact testId="share-link-outcome" />
              </div>
            )}
          </div>
        )}
        <button
          type="button"
          title="打开网页端"
          disabled={opening}
          onClick={openDashboard}
          className="inline-flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover"
        >
          {opening ? <Loader2 size={15} className="animate-spin" /> : <ExternalLink size={15} />}
          打开网页端
        </button>
      </div>
    </header>
  );
}

function logCopyFailure(error: unknown): never {
  console.error("复制访问链接失败:", error);
  throw error;
}
