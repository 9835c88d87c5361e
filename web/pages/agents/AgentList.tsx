// The left column: the agents with their emoji, name (a star for the default
// one), role or id, route count and model-override tag, and the plus button.

import { Loader2, Plus, Star } from "lucide-react";
import { IconHint } from "../../frame/ui/IconHint";
import type { AgentConfig } from "../../lib/types";

export function AgentList({
  agents,
  selectedId,
  busyIds,
  onSelect,
  onNew,
}: {
  agents: readonly AgentConfig[];
  selectedId: string | null;
  /** Agents being created or saved: marked until the page shows what was stored. */
  busyIds: readonly string[];
  onSelect: (agent: AgentConfig) => void;
  onNew: () => void;
}) {
  return (
    <aside className="flex w-full shrink-0 flex-col rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] shadow-[var(--shadow-card)] lg:sticky lg:top-0 lg:w-72">
      <div className="flex items-center justify-between gap-2 border-b border-[var(--border-secondary)] px-4 py-3">
        <div>
          <div className="text-xs font-semibold tracking-wider text-[var(--text-tertiary)]">AGENTS</div>
          <div className="text-sm font-medium text-[var(--text-primary)]">多代理角色与路由配置</div>
        </div>
        <button
          type="button"
          aria-label="新建代理"
          onClick={onNew}
          className="group relative flex h-8 w-8 items-center justify-center rounded-lg bg-accent text-white hover:bg-accent-hover"
        >
          <Plus size={16} />
          <IconHint text="新建代理" />
        </button>
      </div>
      <ul className="space-y-1 p-2" aria-label="代理列表">
        {agents.map((agent) => {
          const selected = agent.id === selectedId;
          const busy = busyIds.includes(agent.id);
          return (
            <li key={agent.id}>
              <button
                type="button"
                aria-current={selected}
                aria-busy={busy}
                onClick={() => onSelect(agent)}
                className={`flex w-full items-start gap-3 rounded-xl px-3 py-2.5 text-left transition-colors ${
                  selected
                    ? "bg-slate-900 text-white dark:bg-white/15"
                    : "text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
                }`}
              >
                <span className="text-xl leading-7">{agent.emoji}</span>
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-1 text-sm font-medium">
                    <span className="truncate">{agent.name}</span>
                    {agent.isDefault && <Star size={13} className="shrink-0 fill-amber-400 text-amber-400" />}
                    {busy && <Loader2 size={13} className="ml-auto shrink-0 animate-spin" aria-label="保存中..." />}
                  </span>
                  <span
                    className={`block truncate text-xs ${selected ? "text-white/70" : "text-[var(--text-secondary)]"}`}
                  >
                    {agent.theme || agent.id}
                  </span>
                  <span className="mt-1 flex flex-wrap gap-1">
                    <span
                      className={`rounded-full px-2 py-0.5 text-[11px] ${selected ? "bg-white/15" : "bg-[var(--bg-elevated)] text-[var(--text-secondary)]"}`}
                    >
                      {agent.bindings.length} 条路由
                    </span>
                    {agent.model && (
                      <span
                        className={`rounded-full px-2 py-0.5 text-[11px] ${selected ? "bg-white/15" : "bg-accent/10 text-accent"}`}
                      >
                        覆盖模型
                      </span>
                    )}
                  </span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
