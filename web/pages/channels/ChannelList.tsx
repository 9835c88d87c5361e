// The left column: one button per channel with its icon, name and state
// (configured, not yet, or switched off); the selected one highlighted.

import { ChevronRight } from "lucide-react";
import type { ChannelConfig } from "../../lib/types";
import { channelCatalogue, fallbackChannelIcon } from "./catalogue";
import { type ChannelStatus, channelStatus } from "./save";

const STATUS_TEXT: Record<ChannelStatus, string> = { off: "已停用", configured: "已配置", incomplete: "未配置" };
const STATUS_COLOUR: Record<ChannelStatus, string> = {
  off: "text-amber-600 dark:text-amber-400",
  configured: "text-green-600 dark:text-green-400",
  incomplete: "text-[var(--text-tertiary)]",
};

export function ChannelList({
  channels,
  selectedId,
  onSelect,
}: {
  channels: readonly ChannelConfig[];
  selectedId: string | null;
  onSelect: (id: string) => void;
}) {
  return (
    <aside className="flex w-full shrink-0 flex-col rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] shadow-[var(--shadow-card)] lg:sticky lg:top-0 lg:w-72">
      <div className="border-b border-[var(--border-secondary)] px-4 py-3">
        <div className="text-xs font-semibold tracking-wider text-[var(--text-tertiary)]">CHANNELS</div>
        <div className="text-sm font-medium text-[var(--text-primary)]">按 OpenClaw 配置结构管理渠道</div>
      </div>
      <ul className="space-y-1 p-2" aria-label="渠道列表">
        {channels.map((channel) => {
          const type = channelCatalogue[channel.channel_type];
          const Icon = type?.icon ?? fallbackChannelIcon;
          const selected = channel.id === selectedId;
          const status = channelStatus(channel);
          return (
            <li key={channel.id}>
              <button
                type="button"
                aria-current={selected}
                onClick={() => onSelect(channel.id)}
                className={`flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left transition-colors ${
                  selected
                    ? "bg-slate-900 text-white dark:bg-white/15"
                    : "text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
                }`}
              >
                <span
                  className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-lg ${selected ? "bg-white/15" : "bg-accent/10 text-accent"}`}
                >
                  <Icon size={16} />
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-medium">{type?.name ?? channel.channel_type}</span>
                  <span className={`block text-xs ${selected ? "text-white/70" : STATUS_COLOUR[status]}`}>
                    {STATUS_TEXT[status]}
                  </span>
                </span>
                <ChevronRight size={16} className={selected ? "text-white/70" : "text-[var(--text-tertiary)]"} />
              </button>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
