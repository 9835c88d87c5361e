// The plug-in card of a channel: installed or not, its version and name, with
// install offered until the status says installed, and the install's result
// under them.

import { Loader2, Package, RefreshCw } from "lucide-react";
import { Button } from "../../../frame/Button";
import { Card, CardHeader } from "../../../frame/ui/Card";
import { ChannelNotice } from "../ChannelNotice";
import { outcomeIn } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import type { ChannelPlugins, PluginChannelType } from "./types";
import { InfoBox } from "./LoginParts";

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

  const actions = (
    <div className="flex shrink-0 items-center gap-2">
      {!status?.installed && (
        <Button
          disabled={installing || checking || loginChannel !== null}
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
        <div className="grid gap-3 sm:grid-cols-3">
          <InfoBox label="安装状态">{checking ? "检测中..." : status?.installed ? "已安装" : "未安装"}</InfoBox>
          <InfoBox label="当前版本">{shown(status?.version)}</InfoBox>
          <InfoBox label="插件名称">{shown(status?.plugin_name)}</InfoBox>
        </div>
        <ChannelNotice outcome={outcomeIn(install, ctx.selection)} testId="plugin-notice" />
      </div>
    </Card>
  );
}
