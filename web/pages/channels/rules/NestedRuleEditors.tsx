// The two rule editors with a second level: Telegram groups with their forum
// topics, Discord guilds with their channels.

import { RuleEditorHead, RuleEntries } from "./RuleEntries";
import {
  addRule,
  editRuleMap,
  nestedRuleMap,
  parseRuleMap,
  type RuleMap,
  type RuleObject,
  type RuleSetting,
  withNestedRuleMap,
} from "./ruleMap";

export interface RuleTextEditorProps {
  text: string;
  onChange: (text: string) => void;
}

const requireMention: RuleSetting = { key: "requireMention", label: "必须 @ 提及", kind: "tristate" };
const enabled: RuleSetting = { key: "enabled", label: "是否启用", kind: "tristate" };

export const telegramGroupSettings: RuleSetting[] = [
  requireMention,
  enabled,
  {
    key: "allowFrom",
    label: "群内允许用户 ID",
    kind: "list",
    placeholder: "8734062810, 745123456",
    description: "这里只是该群的局部 allowFrom；顶层 groupAllowFrom 仍然有效。",
  },
];
export const telegramTopicSettings: RuleSetting[] = [
  requireMention,
  enabled,
  { key: "allowFrom", label: "Topic allowFrom", kind: "list", placeholder: "8734062810" },
];
export const discordGuildSettings: RuleSetting[] = [
  { key: "slug", label: "Guild Slug", kind: "text", placeholder: "support-server" },
  requireMention,
  { key: "users", label: "Guild users", kind: "list", placeholder: "987654321098765432" },
  { key: "roles", label: "Guild roles", kind: "list", placeholder: "123456789012345678" },
];
export const discordChannelSettings: RuleSetting[] = [
  requireMention,
  enabled,
  { key: "users", label: "频道 users", kind: "list", placeholder: "987654321098765432" },
  { key: "roles", label: "频道 roles", kind: "list", placeholder: "123456789012345678" },
];

interface NestedBoxProps {
  rule: RuleObject;
  setRule: (rule: RuleObject) => void;
  childKey: string;
  title: string;
  line: string;
  addLabel: string;
  keyPrefix: string;
  keyLabel: string;
  keyPlaceholder: string;
  removeLabel: string;
  emptyText: string;
  settings: RuleSetting[];
}

// The child rules of one entry; the last one removed takes the entry's key with it.
function NestedRulesBox({ rule, setRule, childKey, keyPrefix, ...texts }: NestedBoxProps) {
  const children = nestedRuleMap(rule, childKey);
  const setChildren = (map: RuleMap) => setRule(withNestedRuleMap(rule, childKey, map));
  return (
    <div className="space-y-3 rounded-xl border border-dashed border-[var(--border-primary)] p-3">
      <RuleEditorHead
        small
        title={texts.title}
        line={texts.line}
        addLabel={texts.addLabel}
        onAdd={() => setChildren(addRule(children, keyPrefix))}
      />
      <RuleEntries
        nested
        map={children}
        onChange={setChildren}
        keyLabel={texts.keyLabel}
        keyPlaceholder={texts.keyPlaceholder}
        removeLabel={texts.removeLabel}
        emptyText={texts.emptyText}
        settings={texts.settings}
      />
    </div>
  );
}

function useRuleText({ text, onChange }: RuleTextEditorProps) {
  return {
    map: parseRuleMap(text),
    edit: (change: (map: RuleMap) => RuleMap) => onChange(editRuleMap(text, change)),
  };
}

export function TelegramGroupRulesEditor(props: RuleTextEditorProps) {
  const { map, edit } = useRuleText(props);
  return (
    <div className="space-y-3">
      <RuleEditorHead
        title="Telegram 群 / Topic 规则"
        line="符合 OpenClaw `channels.telegram.groups.{group}.topics.{topic}` 结构。群聊 ID 放这里，不放 `groupAllowFrom`。"
        addLabel="新增群规则"
        onAdd={() => edit((current) => addRule(current, "new-group"))}
      />
      <RuleEntries
        map={map}
        onChange={(next) => edit(() => next)}
        keyLabel="群聊 ID / `*`"
        keyPlaceholder="-1001234567890 或 *"
        removeLabel="删除群"
        emptyText="还没有配置 Telegram 群规则。可填写 `-100...` 群聊 ID，或 `*` 作为默认规则。"
        settings={telegramGroupSettings}
        renderChildren={(rule, setRule) => (
          <NestedRulesBox
            rule={rule}
            setRule={setRule}
            childKey="topics"
            title="Topics"
            line="对应 `groups.{groupId}.topics.{threadId}`，只在论坛话题场景下需要。"
            addLabel="新增 Topic"
            keyPrefix="new-topic"
            keyLabel="Topic / 线程 ID"
            keyPlaceholder="42"
            removeLabel="删除 Topic"
            emptyText="当前群还没有单独的 Topic 规则。"
            settings={telegramTopicSettings}
          />
        )}
      />
    </div>
  );
}

export function DiscordGuildRulesEditor(props: RuleTextEditorProps) {
  const { map, edit } = useRuleText(props);
  return (
    <div className="space-y-3">
      <RuleEditorHead
        title="Discord Guild 规则"
        line="符合 OpenClaw `channels.discord.guilds.{guild}.channels.{channel}` 结构。"
        addLabel="新增 Guild"
        onAdd={() => edit((current) => addRule(current, "new-guild"))}
      />
      <RuleEntries
        map={map}
        onChange={(next) => edit(() => next)}
        keyLabel="Guild ID"
        keyPlaceholder="123456789012345678"
        removeLabel="删除 Guild"
        emptyText="还没有配置 Discord guild 规则。"
        settings={discordGuildSettings}
        renderChildren={(rule, setRule) => (
          <NestedRulesBox
            rule={rule}
            setRule={setRule}
            childKey="channels"
            title="Channels"
            line="在 OpenClaw 里，`channels` 里有条目就表示该频道被 allowlist 了。"
            addLabel="新增频道"
            keyPrefix="new-channel"
            keyLabel="频道 ID / slug"
            keyPlaceholder="help 或 123456789012345678"
            removeLabel="删除频道"
            emptyText="当前 Guild 还没有单独的频道规则。"
            settings={discordChannelSettings}
          />
        )}
      />
    </div>
  );
}
