// The channels page: the channel list on the left, the selected channel's
// editor on the right, and the add-account dialog over them.

import { StateMessage } from "../../frame/ui/StateMessage";
import { AddAccountDialog } from "./AddAccountDialog";
import { ChannelEditor } from "./ChannelEditor";
import { ChannelList } from "./ChannelList";
import { useChannelsPage } from "./useChannelsPage";

export default function ChannelsPage() {
  const state = useChannelsPage();
  if (state.loading) return <StateMessage state="loading" text="正在加载渠道配置..." />;
  const { ctx } = state;
  if (state.loadError !== null && state.sortedChannels.length === 0)
    return <StateMessage state="error" text={`获取渠道配置失败: ${state.loadError}`} onRetry={state.retryLoad} />;

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-6 lg:flex-row lg:items-start">
      <ChannelList channels={state.sortedChannels} selectedId={state.selectedChannelId} onSelect={state.pickChannel} />
      {ctx.selectedChannel && ctx.typeDef ? (
        <ChannelEditor state={state} type={ctx.typeDef} />
      ) : (
        <div className="flex min-h-64 flex-1 flex-col items-center justify-center gap-1 rounded-2xl border border-dashed border-[var(--border-primary)] text-sm">
          <div className="font-medium text-[var(--text-primary)]">请选择左侧渠道进行配置</div>
          <div className="text-[var(--text-tertiary)]">这里会按 OpenClaw 的实际配置结构展示字段。</div>
        </div>
      )}
      {state.addAccountOpen && ctx.selectedChannel && ctx.selectedChannel.id !== "openclaw-weixin" && (
        <AddAccountDialog accounts={ctx.accounts} onCancel={state.closeAddAccount} onAdd={state.accounts.add} />
      )}
      {state.leaveDialog}
    </div>
  );
}
