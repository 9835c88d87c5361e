// A drop-down multi-select over OpenClaw's tools. The page owns which panel is
// open (two pickers side by side close each other) and passes the element that
// holds the whole control, so that a press outside it can close the panel.

import { Check, ChevronDown } from "lucide-react";
import { type RefObject, useEffect, useRef } from "react";
import { defaultToolChoiceGroups, type ToolChoiceGroup, toolLabel, toolSummary } from "./toolCatalog";

export interface ToolPickerProps {
  title: string;
  values: readonly string[];
  onToggle: (id: string) => void;
  onClear: () => void;
  isOpen: boolean;
  onToggleOpen: () => void;
  containerRef: RefObject<HTMLDivElement | null>;
  choiceGroups?: readonly ToolChoiceGroup[];
  emptyText?: string;
}

export function ToolPicker({
  title,
  values,
  onToggle,
  onClear,
  isOpen,
  onToggleOpen,
  containerRef,
  choiceGroups = defaultToolChoiceGroups,
  emptyText = "请选择",
}: ToolPickerProps) {
  return (
    <div ref={containerRef} className="relative space-y-1.5">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm font-medium text-[var(--text-primary)]">{title}</span>
        {values.length > 0 && (
          <button type="button" onClick={onClear} className="text-xs text-[var(--text-tertiary)] hover:text-accent">
            清空
          </button>
        )}
      </div>
      <button
        type="button"
        aria-label={title}
        aria-expanded={isOpen}
        onClick={onToggleOpen}
        className="flex h-10 w-full items-center justify-between gap-2 rounded-lg border border-[var(--border-primary)] bg-[var(--bg-input)] px-3 text-left text-sm text-[var(--text-primary)] hover:border-accent"
      >
        <span className={`truncate ${values.length === 0 ? "text-[var(--text-tertiary)]" : ""}`}>
          {toolSummary(values, choiceGroups, emptyText)}
        </span>
        <ChevronDown size={16} className={`shrink-0 transition-transform ${isOpen ? "rotate-180" : ""}`} />
      </button>
      {values.length > 0 && (
        <div className="flex flex-wrap gap-1.5">
          {values.map((id) => (
            <span key={id} className="rounded-full bg-accent/10 px-2.5 py-0.5 text-xs text-accent">
              {toolLabel(id, choiceGroups)}
            </span>
          ))}
        </div>
      )}
      {isOpen && (
        <div
          role="listbox"
          aria-multiselectable="true"
          aria-label={title}
          className="absolute left-0 right-0 top-full z-30 mt-1 max-h-80 space-y-3 overflow-y-auto rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-card)] p-3 shadow-[var(--shadow-card-hover)]"
        >
          {choiceGroups.map((group) => (
            <div key={group.title} className="space-y-1.5">
              <div className="text-xs font-medium text-[var(--text-tertiary)]">{group.title}</div>
              {group.options.map((option) => {
                const chosen = values.includes(option.id);
                return (
                  <button
                    key={option.id}
                    type="button"
                    role="option"
                    aria-selected={chosen}
                    onClick={() => onToggle(option.id)}
                    className={`flex w-full items-start gap-2 rounded-lg border px-3 py-2 text-left transition-colors ${
                      chosen
                        ? "border-accent bg-accent/5"
                        : "border-[var(--border-secondary)] hover:bg-[var(--bg-card-hover)]"
                    }`}
                  >
                    <span className="min-w-0 flex-1">
                      <span className="flex flex-wrap items-baseline gap-2">
                        <span className="text-sm text-[var(--text-primary)]">{option.label}</span>
                        <span className="text-xs text-[var(--text-tertiary)]">{option.id}</span>
                      </span>
                      <span className="block text-xs text-[var(--text-secondary)]">{option.description}</span>
                    </span>
                    {chosen && <Check size={16} className="mt-0.5 shrink-0 text-accent" />}
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

/** Calls `close` on a mouse press outside the element while `open`; for a picker's panel. */
export function useCloseOnOutsidePress(
  container: RefObject<HTMLElement | null>,
  open: boolean,
  close: () => void,
): void {
  const latestClose = useRef(close);
  useEffect(() => {
    latestClose.current = close;
  });
  useEffect(() => {
    if (!open) return undefined;
    const onPress = (event: MouseEvent) => {
      const element = container.current;
      if (element && event.target instanceof Node && !element.contains(event.target)) latestClose.current();
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [container, open]);
}
