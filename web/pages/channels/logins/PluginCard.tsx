// The plug-in card of a channel: installed or not, its version and name, with
// install offered until the status says installed (and while another try can
// work), and the install's step and result under them, brought into view above
// the page's action bar as they appear.

import { Loader2, Package, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../../frame/Button";
import { Card, CardHeader } from "../../../frame/ui/Card";
import { bringAboveBar } from "../barGrowth";
import { ChannelNotice } from "../ChannelNotice";
import { outcomeIn } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import type { ChannelPlugins, InstallStep, PluginChannelType } from "./types";
import { InfoBox } from "./LoginParts";
import { INSTALL_WAITS_FOR_CHECK_TEXT, installRefusal } from "./loginRules";

// An install takes a minute or two: the step it has reached and the time
// spent so far show that it moves.
function InstallProgress({ step }: { step: InstallStep | null }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const seconds = step ? Math.max(0, Math.floor((now - step.since) / 1000)) : 0;
  return (
    <div
      role="status"
      data-testid="plugin-install-step"
      className="flex items-start gap-3 rounded-xl border border-[var(--border-secondary)] px-3 py-2 text-sm text-[var(--text-secondary)]"
    >
      <Loader2 size={16} className="mt-0.5 shrink-0 animate-spin text-accent" />
      <div className="min-w-0 flex-1 break-all">{step?.text ?? "正在开始安装…"}</div>
      {step && <div className="shrink-0 text-xs text-[var(--text-tertiary)] tabular-nums">本步已用 {seconds} 秒</div>}
    </div>
  );
}

export function PluginCard({
  type,
  ctx,
  plugins,
  loginChannel,
}: {
  type: PluginChannelType;
  ctx: ChannelsPageContext;
  plugins: ChannelPlugins;
  /** The start running on the page, if any: no install meanwhile. */
  loginChannel: string | null;
}) {
  const status = plugins.type === type ? plugins.status : undefined;
  // Until the first answer the boxes say the check runs, never "未安装".
  const checking = plugins.checking || status === undefined;
  const install = plugins.install[type];
  const installing = install.busy;
  const shown = (value: string | null | undefined) => (checking ? "检测中..." : value || "未识别");
  // This OpenClaw cannot take the published plug-in: a try would fail, as the status or an earlier try says.
  const refusal = installRefusal(status, install.outcome);
  // Why 安装插件 is off: the release, else the check under way (a click then would do nothing).
  const why = refusal ?? (checking && !installing && !status?.installed ? INSTALL_WAITS_FOR_CHECK_TEXT : null);
  const outcome = outcomeIn(install, ctx.selection);
  const step = plugins.installStep(type);
  // Each step may take more lines than the one before.
  const news = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (installing || outcome) bringAboveBar(news.current);
  }, [installing, outcome, step?.text]);

  const actions = (
    <div className="flex shrink-0 items-center gap-2">
      {!status?.installed && (
        <Button
          disabled={installing || checking || loginChannel !== null || refusal !== null}
          title={why ?? undefined}
          onClick={() => void install.run(ctx.selection)}
        >
          {installing && <Loader2 size={15} className="animate-spin" />}
          {installing ? "安装中..." : "安装插件"}
        </Button>
      )}
      <Button
        variant="secondary"
        className="px-3 py-1.5 text-xs"
        disabled={plugins.checking || installing}
        onClick={() => plugins.check(type)}
      >
        {plugins.checking ? <Loader2 size={13} className="animate-spin" /> : <RefreshCw size={13} />}
        {plugins.checking ? "检测中..." : "刷新"}
      </Button>
    </div>
  );

  return (
    <Card titleId={`plugin-card-${type}`}>
      <div data-testid="plugin-card" className="space-y-3">
        <CardHeader id={`plugin-card-${type}`} title="插件状态" icon={Package} actions={actions} />
        {/* Why 安装插件 is off, under the header: beside the buttons it would squeeze the title. */}
        {!status?.installed && why !== null && (
          <p className="-mt-2 text-xs text-[var(--text-tertiary)]" data-testid="plugin-install-blocked">
            {why}
          </p>
        )}
        <div className="grid gap-3 sm:grid-cols-3">
          <InfoBox label="安装状态">{checking ? "检测中..." : status?.installed ? "已安装" : "未安装"}</InfoBox>
          <InfoBox label="当前版本">{shown(status?.version)}</InfoBox>
          <InfoBox label="插件名称">{shown(status?.plugin_name)}</InfoBox>
        </div>
        <div ref={news} className="space-y-3 empty:hidden">
          {installing && <InstallProgress step={step} />}
          <ChannelNotice outcome={outcome} testId="plugin-notice" />
        </div>
      </div>
    </Card>
  );
}
