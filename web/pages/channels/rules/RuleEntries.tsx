// The cards of a rule map: per entry its key, a remove button, its settings
// and, for the nested editors, a box of child rules. Cards keep their identity
// across renames, so the key input being typed into keeps the focus.

import { Plus, Trash2 } from "lucide-react";
import { type ReactNode, useState } from "react";
import { Button } from "../../../frame/Button";
import { CodeText } from "../../../frame/ui/CodeText";
import { RuleField, RuleKeyInput } from "./RuleField";
import {
  removeRule,
  renameRule,
  replaceRule,
  type RuleMap,
  type RuleObject,
  type RuleSetting,
  setRuleSetting,
} from "./ruleMap";

export interface RuleEntriesProps {
  map: RuleMap;
  onChange: (map: RuleMap) => void;
  keyLabel: string;
  keyPlaceholder: string;
  removeLabel: string;
  emptyText: string;
  settings: RuleSetting[];
  /** What a card shows under its settings (the nested rules of a group or guild). */
  renderChildren?: (rule: RuleObject, setRule: (rule: RuleObject) => void) => ReactNode;
  nested?: boolean;
}

// React keys of the cards: an entry keeps its number when its key changes.
class CardIds {
  private ids = new Map<string, number>();
  private next = 1;

  idOf(key: string): number {
    let id = this.ids.get(key);
    if (id === undefined) {
      id = this.next++;
      this.ids.set(key, id);
    }
    return id;
  }

  moved(from: string, to: string): void {
    this.ids.set(to, this.idOf(from));
    this.ids.delete(from);
  }
}

export function RuleEntries({
  map,
  onChange,
  keyLabel,
  keyPlaceholder,
  removeLabel,
  emptyText,
  settings,
  renderChildren,
  nested = false,
}: RuleEntriesProps) {
  const keys = Object.keys(map);
  const [ids] = useState(() => new CardIds());
  if (keys.length === 0) {
    return (
      <p className="rounded-xl border border-dashed border-[var(--border-primary)] px-4 py-3 text-sm text-[var(--text-tertiary)]">
        <CodeText text={emptyText} />
      </p>
    );
  }
  return (
    <div className="space-y-3">
      {keys.map((key) => {
        const rule = map[key];
        const setRule = (next: RuleObject) => onChange(replaceRule(map, key, next));
        return (
          <div
            key={ids.idOf(key)}
            data-rule-key={key}
            className={`space-y-3 rounded-xl border border-[var(--border-secondary)] p-4 ${
              nested ? "bg-[var(--bg-card)]" : "bg-[var(--bg-input)] dark:bg-white/5"
            }`}
          >
            <div className="flex items-end gap-3">
              <div className="min-w-0 flex-1">
                <RuleKeyInput
                  map={map}
                  ruleKey={key}
                  label={keyLabel}
                  placeholder={keyPlaceholder}
                  onRename={(typed) => {
                    const renamed = renameRule(map, key, typed);
                    ids.moved(key, typed.trim());
                    onChange(renamed);
                  }}
                />
              </div>
              <Button
                variant="secondary"
                className="h-10 shrink-0 text-red-600 dark:text-red-400"
                onClick={() => onChange(removeRule(map, key))}
              >
                <Trash2 size={16} aria-hidden />
                {removeLabel}
              </Button>
            </div>
            {settings.length > 0 && (
              <div className="grid gap-3 md:grid-cols-2">
                {settings.map((setting) => (
                  <RuleField
                    key={setting.key}
                    setting={setting}
                    rule={rule}
                    onChange={(text) => setRule(setRuleSetting(rule, setting, text))}
                  />
                ))}
              </div>
            )}
            {renderChildren?.(rule, setRule)}
          </div>
        );
      })}
    </div>
  );
}

/** A rule editor's head: its title, the line under it and the add button. */
export function RuleEditorHead({
  title,
  line,
  addLabel,
  onAdd,
  small = false,
}: {
  title: ReactNode;
  line: string;
  addLabel: string;
  onAdd: () => void;
  small?: boolean;
}) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3">
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold text-[var(--text-primary)]">{title}</p>
        <p className="mt-0.5 text-xs text-[var(--text-tertiary)]">
          <CodeText text={line} />
        </p>
      </div>
      <Button variant="secondary" className={`shrink-0 ${small ? "px-3 py-1.5" : ""}`} onClick={onAdd}>
        <Plus size={16} aria-hidden />
        {addLabel}
      </Button>
    </div>
  );
}
