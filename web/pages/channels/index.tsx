// The channels page: the channel list on the left, the selected channel's
// editor on the right.

export default function ChannelsPage() {
  return <div className="text-sm text-[var(--text-tertiary)]">连接渠道</div>;
}
