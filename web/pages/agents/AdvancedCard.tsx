// "高级配置": the sandbox mode and the agents this one may call as sub-agents.

import { Check } from "lucide-react";
import type { ReactNode } from "react";
import type { AgentConfig } from "../../lib/types";
import { type AgentEditCopy, allowsAllSubagents, sandboxModes, toggleAllSubagents, toggleSubagent } from "./agentDraft";
import { CollapsibleCard } from "./CollapsibleCard";

function ChoiceButton({ marked, onClick, children }: { marked: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={marked}
      onClick={onClick}
      className={`flex items-start gap-2 rounded-xl border px-3 py-2 text-left text-sm transition-colors ${
        marked
          ? "border-accent bg-accent/5 text-[var(--text-primary)]"
          : "border-[var(--border-secondary)] text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
      }`}
    >
      <span className="min-w-0 flex-1">{children}</span>
      {marked && <Check size={15} className="mt-0.5 shrink-0 text-accent" />}
    </button>
  );
}

export function AdvancedCard({
  agent,
  agents,
  onChange,
  open,
  onToggle,
}: {
  agent: AgentEditCopy;
  agents: readonly AgentConfig[];
  onChange: (change: (agent: AgentEditCopy) => AgentEditCopy) => void;
  open: boolean;
  onToggle: () => void;
}) {
  const all = allowsAllSubagents(agent);
  return (
    <CollapsibleCard
      title="高级配置"
      description="包含沙箱模式和子代理调用权限，适合做更细粒度的运行约束。"
      open={open}
      onToggle={onToggle}
    >
      <div className="space-y-2">
        <div className="text-sm font-medium text-[var(--text-primary)]">沙箱模式</div>
        <div className="grid gap-2 sm:grid-cols-3">
          {sandboxModes.map((mode) => (
            <ChoiceButton
              key={mode.value}
              marked={agent.sandboxMode === mode.value}
              onClick={() => onChange((a) => ({ ...a, sandboxMode: mode.value }))}
            >
              <span className="block font-medium">{mode.label}</span>
              <span className="block text-xs text-[var(--text-secondary)]">{mode.description}</span>
            </ChoiceButton>
          ))}
        </div>
      </div>
      <div className="space-y-2">
        <div className="text-sm font-medium text-[var(--text-primary)]">子代理权限</div>
        <div className="flex flex-wrap gap-2">
          <ChoiceButton marked={all} onClick={() => onChange(toggleAllSubagents)}>
            全部允许
          </ChoiceButton>
          {agents
            .filter((other) => other.id !== agent.id)
            .map((other) => (
              <ChoiceButton
                key={other.id}
                marked={all || agent.subagentAllow.includes(other.id)}
                onClick={() => onChange((a) => toggleSubagent(a, other.id))}
              >
                {other.emoji} {other.name}
              </ChoiceButton>
            ))}
        </div>
        <p className="text-xs text-[var(--text-tertiary)]">
          填写 <code>*</code> 代表允许当前代理调用全部子代理。
        </p>
      </div>
    </CollapsibleCard>
  );
}
