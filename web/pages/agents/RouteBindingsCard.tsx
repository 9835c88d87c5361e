// "渠道路由": which channel accounts route their messages to this agent. The
// chips under the head show the bindings even while the card is collapsed.

import { Check } from "lucide-react";
import type { AgentBinding } from "../../lib/types";
import { CollapsibleCard } from "./CollapsibleCard";
import { bindingChipLabel, type ChannelCard, isBound, toggleBinding } from "./routeBindings";

function channelNote(card: ChannelCard): string {
  if (!card.channel.accounts) return "该渠道当前按单实例配置处理，选择“启用绑定”即可。";
  if (card.accounts.length > 0)
    return "“默认账号”绑定会跟随渠道默认账号切换；具体账号绑定会显式写入 accountId；“全部账号”是渠道级兜底。";
  return "该渠道暂未添加具体账号，当前可先按默认账号路由。";
}

export function RouteBindingsCard({
  bindings,
  cards,
  onChange,
  open,
  onToggle,
}: {
  bindings: AgentBinding[];
  cards: readonly ChannelCard[];
  onChange: (bindings: AgentBinding[]) => void;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <CollapsibleCard
      title="渠道路由"
      description="这里直接对应 OpenClaw 的路由语义。支持多账号的渠道会同时列出“默认账号”、具体账号，以及“全部账号”兜底项。"
      open={open}
      onToggle={onToggle}
      summary={
        bindings.length > 0 && (
          <div className="flex flex-wrap gap-1.5" data-testid="agent-route-chips">
            {bindings.map((binding, index) => (
              <span
                key={`${binding.channel}-${binding.accountId ?? ""}-${index}`}
                className="rounded-full bg-accent/10 px-2.5 py-0.5 text-xs text-accent"
              >
                {bindingChipLabel(binding, cards)}
              </span>
            ))}
          </div>
        )
      }
    >
      <div className="grid gap-3 xl:grid-cols-2">
        {cards.map((card) => (
          <div
            key={card.channel.id}
            className="space-y-2 rounded-xl border border-[var(--border-secondary)] p-3"
            role="group"
            aria-label={card.channel.label}
          >
            <div className="flex flex-wrap items-baseline justify-between gap-2">
              <span className="text-sm font-medium text-[var(--text-primary)]">{card.channel.label}</span>
              {card.channel.accounts && (
                <span className="text-xs text-[var(--text-tertiary)]">
                  已登记账号: {card.accounts.length}
                  {card.accounts.length >= 2 && card.defaultAccountLabel && ` · 默认: ${card.defaultAccountLabel}`}
                </span>
              )}
            </div>
            <p className="text-xs leading-5 text-[var(--text-secondary)]">{channelNote(card)}</p>
            <div className="space-y-1.5">
              {card.choices.map((choice) => {
                const bound = isBound(bindings, card.channel.id, choice.accountId);
                return (
                  <button
                    key={`${choice.accountId ?? ""}-${choice.label}`}
                    type="button"
                    aria-pressed={bound}
                    onClick={() => onChange(toggleBinding(bindings, card.channel.id, choice.accountId))}
                    className={`flex w-full items-start gap-2 rounded-lg border px-3 py-2 text-left transition-colors ${
                      bound
                        ? "border-accent bg-accent/5"
                        : "border-[var(--border-secondary)] hover:bg-[var(--bg-card-hover)]"
                    }`}
                  >
                    <span className="min-w-0 flex-1">
                      <span className="flex items-center gap-1.5 text-sm text-[var(--text-primary)]">
                        {choice.label}
                        {choice.isDefault && (
                          <span className="rounded bg-[var(--bg-elevated)] px-1.5 text-[11px] text-[var(--text-secondary)]">
                            默认
                          </span>
                        )}
                      </span>
                      <span className="block text-xs text-[var(--text-secondary)]">{choice.description}</span>
                    </span>
                    {bound && <Check size={15} className="mt-0.5 shrink-0 text-accent" />}
                  </button>
                );
              })}
            </div>
          </div>
        ))}
      </div>
      <p className="text-xs leading-5 text-[var(--text-tertiary)]">
        建议优先绑定具体账号；“默认账号”适合保留一个可随渠道默认值切换的别名路由，“全部账号”则是更宽泛的兜底路由。
      </p>
    </CollapsibleCard>
  );
}
