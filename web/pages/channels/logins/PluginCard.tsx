// The plug-in card of a channel: installed or not, its version and name, with
// install offered until the status says installed.

import { Loader2, Package, RefreshCw } from "lucide-react";
import { Button } from "../../../frame/Button";
import { Card, CardHeader } from "../../../frame/ui/Card";
import type { ChannelsPageContext } from "../pageContext";
import type { ChannelPlugins, PluginChannelType } from "./types";
import { InfoBox } from "./LoginParts";

export function PluginCard({
  type,
  ctx,
  plugins,
}: {
  type: PluginChannelType;
  ctx: ChannelsPageContext;
  plugins: ChannelPlugins;
}) {
  const status = plugins.status[type];
  const checking = plugins.checking[type] ?? false;
  const installing = plugins.installing[type] ?? false;
  const shown = (value: string | null | undefined) => (checking ? "检测中..." : value || "未识别");

  const actions = (
    <div className="flex shrink-0 items-center gap-2">
      {!status?.installed && (
        <Button
          disabled={installing || checking || ctx.loginChannel !== null}
          onClick={() => void plugins.install(type, ctx.setNotice)}
        >
          {installing && <Loader2 size={15} className="animate-spin" />}
          {installing ? "安装中..." : "安装插件"}
        </Button>
      )}
      <Button
        variant="secondary"
        className="px-3 py-1.5 text-xs"
        disabled={checking || installing}
        onClick={() => void plugins.check(type)}
      >
        {checking ? <Loader2 size={13} className="animate-spin" /> : <RefreshCw size={13} />}
        {checking ? "检测中..." : "刷新"}
      </Button>
    </div>
  );

  return (
    <Card titleId={`plugin-card-${type}`}>
      <div data-testid="plugin-card">
        <CardHeader id={`plugin-card-${type}`} title="插件状态" icon={Package} actions={actions} />
        <div className="grid gap-3 sm:grid-cols-3">
          <InfoBox label="安装状态">{checking ? "检测中..." : status?.installed ? "已安装" : "未安装"}</InfoBox>
          <InfoBox label="当前版本">{shown(status?.version)}</InfoBox>
          <InfoBox label="插件名称">{shown(status?.plugin_name)}</InfoBox>
        </div>
      </div>
    </Card>
  );
}
