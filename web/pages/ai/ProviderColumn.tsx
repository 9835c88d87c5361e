import { Plus, Trash2 } from "lucide-react";
import { useEffect, useRef } from "react";
import { IconHint } from "../../frame/ui/IconHint";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import type { ProviderListItem } from "./providerList";

const STATUS_TONES: Record<string, "success" | "warning" | "neutral"> = {
  已配置: "success",
  本地运行: "success",
  未配置密钥: "warning",
};

export function ProviderColumn({
  items,
  selection,
  onSelect,
  onAddCustom,
  onDelete,
}: {
  items: readonly ProviderListItem[];
  selection: string;
  onSelect: (id: string) => void;
  onAddCustom: () => void;
  onDelete: (item: ProviderListItem) => void;
}) {
  // The page opens on Ollama, which a configured provider may push out of sight.
  // A provider just added is selected before the load that lists it has answered.
  const chosenRow = useRef<HTMLLIElement>(null);
  const listed = items.some((item) => item.id === selection);
  useEffect(() => {
    chosenRow.current?.scrollIntoView?.({ block: "nearest" });
  }, [selection, listed]);
  return (
    <aside
      className="flex w-60 shrink-0 flex-col rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] shadow-[var(--shadow-card)]"
      aria-label="Providers"
    >
      <div className="flex items-center justify-between border-b border-[var(--border-secondary)] px-4 py-3">
        <span className="text-xs font-semibold tracking-wider text-[var(--text-tertiary)]">PROVIDERS</span>
        <button
          type="button"
          aria-label="添加自定义 Provider"
          onClick={onAddCustom}
          className="group relative rounded-md p-1 text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)] hover:text-accent"
        >
          <Plus size={16} />
          <IconHint text="添加自定义 Provider" />
        </button>
      </div>
      <ul className="flex-1 space-y-1 overflow-y-auto p-2" data-testid="provider-list">
        {items.map((item) => {
          const chosen = item.id === selection;
          return (
            <li
              key={`${item.isCustom ? "custom" : "preset"}:${item.id}`}
              ref={chosen ? chosenRow : undefined}
              className={`group flex items-center rounded-xl transition-colors ${
                chosen ? "bg-accent/10" : "hover:bg-[var(--bg-card-hover)]"
              }`}
            >
              <button
                type="button"
                aria-current={chosen ? "true" : undefined}
                onClick={() => onSelect(item.id)}
                className="min-w-0 flex-1 px-3 py-2 text-left"
              >
                <span className="flex items-center gap-2">
                  <span
                    className={`truncate text-sm ${chosen ? "font-semibold text-accent" : "text-[var(--text-primary)]"}`}
                  >
                    {item.name}
                  </span>
                  {item.isPrimaryProvider && <StatusBadge tone="success">默认</StatusBadge>}
                </span>
                <span className="mt-1 flex">
                  <StatusBadge tone={STATUS_TONES[item.status] ?? "neutral"} dot>
                    {item.status}
                  </StatusBadge>
                </span>
              </button>
              {item.isCustom && (
                <button
                  type="button"
                  title="删除服务商"
                  aria-label={`删除服务商 ${item.name}`}
                  onClick={() => onDelete(item)}
                  className="mr-2 rounded-md p-1.5 text-[var(--text-tertiary)] hover:bg-red-500/10 hover:text-red-600"
                >
                  <Trash2 size={14} />
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
