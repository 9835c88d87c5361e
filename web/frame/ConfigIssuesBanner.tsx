import { AlertTriangle } from "lucide-react";
import { type ReactNode, useEffect, useState } from "react";
import { inDesktopShell, invoke_command, listenEvent, Subscriptions } from "../lib/api";
import { CONFIG_SAVED_EVENT } from "../lib/configSaves";
import type { ConfigIssues } from "../lib/types";
import { useLoad } from "../lib/useLoad";
import { useNavigation } from "./frameState";

/** How many of the release's reasons the banner lists; the rest are counted. */
const SHOWN_ISSUES = 4;

export function issueLines(check: ConfigIssues | undefined): { lines: string[]; more: number } {
  const issues = check?.issues ?? [];
  const lines = issues
    .slice(0, SHOWN_ISSUES)
    .map((issue) => (issue.path ? `${issue.path}: ${issue.message}` : issue.message));
  return { lines, more: Math.max(0, issues.length - SHOWN_ISSUES) + (check?.unlisted ?? 0) };
}

/**
 * When to ask again: after each save the back end tells of, and each time the window comes back to the front, where
 * the user may have mended the file by hand in an editor (the back end asks the release only for a file it has not
 * judged yet, so an unchanged file costs a read).
 */
function useAskAgain(): number {
  const [asks, setAsks] = useState(0);
  useEffect(() => {
    const again = () => setAsks((count) => count + 1);
    const shown = () => {
      if (document.visibilityState === "visible") again();
    };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", shown);
    const owner = new Subscriptions();
    if (inDesktopShell()) owner.add(listenEvent(CONFIG_SAVED_EVENT, again));
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", shown);
      owner.dispose();
    };
  }, []);
  return asks;
}

/**
 * Shown while the installed OpenClaw refuses openclaw.json as it stands: every `openclaw` command then fails and
 * the gateway keeps its last good configuration, so the user must see why before any page's save. Asked again
 * after every save, on each page change and when the window comes back, since a save or the user's own editor may
 * have mended (or kept) the file.
 */
export function ConfigIssuesBanner() {
  const { currentPage } = useNavigation();
  return <ConfigIssuesNotice key={currentPage} />;
}

function ConfigIssuesNotice() {
  const asks = useAskAgain();
  // eslint-disable-next-line react-hooks/exhaustive-deps -- each save or return to the window is when to ask, not what
  const check = useLoad(() => invoke_command("get_config_issues"), [asks]);
  const { lines, more } = issueLines(check.data);
  const unchecked = check.data?.unchecked;
  if (lines.length === 0 && unchecked)
    // The release was to judge the file and could not: the user is told why, not shown a clean bill.
    return (
      <BannerFrame role="status" title="无法确认 OpenClaw 是否接受当前的 openclaw.json">
        <div className="break-all text-xs text-[var(--text-secondary)]">{unchecked}</div>
      </BannerFrame>
    );
  if (lines.length === 0) return null;
  return (
    <BannerFrame
      role="alert"
      title={`${check.data?.release ?? "OpenClaw"} 不接受当前的 openclaw.json，Gateway 不会加载其中的配置`}
    >
      <ul className="space-y-0.5 break-all font-mono text-xs text-[var(--text-secondary)]">
        {lines.map((line) => (
          <li key={line}>{line}</li>
        ))}
        {more > 0 && <li>另有 {more} 处问题</li>}
      </ul>
      <div className="text-xs text-[var(--text-secondary)]">
        修改仍可保存；问题解决之前，保存后的提示会指出配置仍未被接受。
      </div>
    </BannerFrame>
  );
}

function BannerFrame({ role, title, children }: { role: "alert" | "status"; title: string; children: ReactNode }) {
  return (
    <div
      role={role}
      className="flex items-start gap-3 border-b border-amber-500/30 bg-amber-500/10 px-6 py-3 text-sm text-[var(--text-primary)]"
    >
      <AlertTriangle size={18} className="mt-0.5 shrink-0 text-amber-500" />
      <div className="min-w-0 flex-1 space-y-1">
        <div className="font-medium">{title}</div>
        {children}
      </div>
    </div>
  );
}
