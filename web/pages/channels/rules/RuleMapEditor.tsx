// The editor of a flat rule map (Feishu, WhatsApp, iMessage and QQ Bot groups,
// Slack channels): entries keyed by id or "*", each with a few settings.

import { RuleEditorHead, RuleEntries } from "./RuleEntries";
import { addRule, editRuleMap, parseRuleMap, type RuleMap, type RuleSetting } from "./ruleMap";

export interface RuleMapEditorProps {
  text: string;
  onChange: (text: string) => void;
  title: string;
  addLabel: string;
  keyLabel: string;
  keyPlaceholder: string;
  emptyText: string;
  keyPrefix: string;
  settings: RuleSetting[];
}

export function RuleMapEditor({
  text,
  onChange,
  title,
  addLabel,
  keyLabel,
  keyPlaceholder,
  emptyText,
  keyPrefix,
  settings,
}: RuleMapEditorProps) {
  const map = parseRuleMap(text);
  const edit = (change: (map: RuleMap) => RuleMap) => onChange(editRuleMap(text, change));
  return (
    <div className="space-y-3">
      <RuleEditorHead
        title={title}
        line="未暴露的高级字段会继续保留；这里仅编辑常用规则。"
        addLabel={addLabel}
        onAdd={() => edit((current) => addRule(current, keyPrefix))}
      />
      <RuleEntries
        map={map}
        onChange={(next) => edit(() => next)}
        keyLabel={keyLabel}
        keyPlaceholder={keyPlaceholder}
        removeLabel="删除"
        emptyText={emptyText}
        settings={settings}
      />
    </div>
  );
}
