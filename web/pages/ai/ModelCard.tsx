import { CheckCircle2, Loader2, X } from "lucide-react";
import type { ReactNode } from "react";
import { Switch } from "../../frame/ui/Switch";
import type { ModelDraft } from "./providerDraft";
import { normalizeTags } from "./tags";
import { TagChip } from "./TagChip";

export function ModelCard({
  model,
  isDefault,
  canRemove,
  defaultDisabled,
  settingDefault,
  onRemove,
  onToggleReasoning,
  onSetDefault,
  onEdit,
  outcome,
}: {
  model: ModelDraft;
  isDefault: boolean;
  canRemove: boolean;
  defaultDisabled: boolean;
  settingDefault: boolean;
  onRemove: () => void;
  onToggleReasoning: () => void;
  onSetDefault: () => void;
  onEdit: () => void;
  /** The line a "设为默认" of this card leaves. */
  outcome?: ReactNode;
}) {
  // The card opens the edit dialog; its own controls do only what they say.
  const own = (action: () => void) => (event: { stopPropagation: () => void }) => {
    event.stopPropagation();
    action();
  };
  return (
    <div
      data-testid="model-card"
      onClick={onEdit}
      className={`flex cursor-pointer flex-col gap-3 rounded-xl border p-4 transition-colors hover:border-accent/50 ${
        isDefault ? "border-accent/60 bg-accent/5" : "border-[var(--border-secondary)] bg-[var(--bg-input)]"
      }`}
    >
      <div className="flex items-start justify-between gap-2">
        <span className="min-w-0 break-all text-sm font-semibold text-[var(--text-primary)]">{model.name}</span>
        {isDefault ? (
          <CheckCircle2 size={18} className="shrink-0 text-accent" aria-label="默认模型" />
        ) : (
          <button
            type="button"
            title="移除模型"
            aria-label={`移除模型 ${model.id}`}
            disabled={!canRemove}
            onClick={own(onRemove)}
            className="shrink-0 rounded-md p-1 text-[var(--text-tertiary)] hover:bg-red-500/10 hover:text-red-600 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent disabled:hover:text-[var(--text-tertiary)]"
          >
            <X size={15} />
          </button>
        )}
      </div>
      <div className="flex flex-wrap gap-1.5">
        {normalizeTags(model.managerTags, model.input).map((tag) => (
          <TagChip key={tag} tag={tag} />
        ))}
      </div>
      <div className="text-xs">
        <div className="text-[var(--text-tertiary)]">Model ID</div>
        <div className="mt-0.5 break-all font-mono text-[var(--text-secondary)]">{model.id}</div>
      </div>
      <div className="flex items-center justify-between gap-2 text-xs">
        <div>
          <div className="text-[var(--text-tertiary)]">思考模式</div>
          <div className="mt-0.5 text-[var(--text-secondary)]">
            {model.reasoning ? "保存时写入 reasoning: true" : "默认关闭"}
          </div>
        </div>
        <span onClick={(event) => event.stopPropagation()}>
          <Switch checked={model.reasoning} onChange={onToggleReasoning} label="" />
        </span>
      </div>
      <div className="flex items-center justify-between gap-2 border-t border-[var(--border-secondary)] pt-3">
        <span className="text-[11px] text-[var(--text-tertiary)]">点击卡片可编辑</span>
        {isDefault ? (
          <span className="rounded-full bg-accent/10 px-2.5 py-0.5 text-xs font-medium text-accent">当前默认</span>
        ) : (
          <button
            type="button"
            disabled={defaultDisabled}
            onClick={own(onSetDefault)}
            className="inline-flex items-center gap-1 rounded-lg border border-[var(--border-primary)] px-2.5 py-1 text-xs text-[var(--text-primary)] hover:border-accent hover:text-accent disabled:cursor-not-allowed disabled:opacity-50"
          >
            {settingDefault && <Loader2 size={12} className="animate-spin" />}
            {settingDefault ? "设置中" : "设为默认"}
          </button>
        )}
      </div>
      {/* No box of its own: without a line, the card keeps its height. */}
      <span className="contents" onClick={(event) => event.stopPropagation()}>
        {outcome}
      </span>
    </div>
  );
}
