// The catalogue's "json" fields drawn as structured rule editors, chosen by
// channel type and field key; never a raw JSON box.

import type { ChannelFieldDef } from "../catalogue";
import { DiscordGuildRulesEditor, TelegramGroupRulesEditor } from "./NestedRuleEditors";
import { RuleMapEditor, type RuleMapEditorProps } from "./RuleMapEditor";
import type { RuleSetting } from "./ruleMap";

type RuleMapConfig = Omit<RuleMapEditorProps, "text" | "onChange">;

const requireMention: RuleSetting = { key: "requireMention", label: "必须 @ 提及", kind: "tristate" };
const enabled: RuleSetting = { key: "enabled", label: "是否启用", kind: "tristate" };

/** The flat rule editors, keyed by "<channel type>.<field key>". */
export const ruleMapEditorConfigs: Record<string, RuleMapConfig> = {
  "feishu.groups": {
    title: "飞书群规则",
    addLabel: "新增群聊",
    keyLabel: "群 chat_id / `*`",
    keyPlaceholder: "oc_xxx 或 *",
    emptyText: "还没有配置飞书群规则。",
    keyPrefix: "new-group",
    settings: [
      requireMention,
      enabled,
      { key: "allowFrom", label: "群内允许用户 open_id", kind: "list", placeholder: "ou_user1, ou_user2" },
    ],
  },
  "whatsapp.groups": {
    title: "WhatsApp 群规则",
    addLabel: "新增群",
    keyLabel: "群 JID / `*`",
    keyPlaceholder: "120363012345678901@g.us 或 *",
    emptyText: "还没有配置 WhatsApp 群规则。",
    keyPrefix: "new-group",
    settings: [requireMention],
  },
  "imessage.groups": {
    title: "iMessage 群规则",
    addLabel: "新增群",
    keyLabel: "group chat_id / `*`",
    keyPlaceholder: "chat_id:chat123 或 *",
    emptyText: "还没有配置 iMessage 群规则。",
    keyPrefix: "new-group",
    settings: [requireMention],
  },
  "qqbot.groups": {
    title: "QQ Bot 群规则",
    addLabel: "新增群",
    keyLabel: "群 OpenID / `*`",
    keyPlaceholder: "GROUP_OPENID 或 *",
    emptyText: "还没有配置 QQ Bot 群规则。",
    keyPrefix: "new-group",
    settings: [{ key: "name", label: "显示名称", kind: "text", placeholder: "Release room" }, requireMention],
  },
  "slack.channels": {
    title: "Slack 频道规则",
    addLabel: "新增频道",
    keyLabel: "频道 ID",
    keyPlaceholder: "C12345678",
    emptyText: "还没有配置 Slack 频道规则。",
    keyPrefix: "new-channel",
    settings: [
      requireMention,
      enabled,
      { key: "allowBots", label: "允许机器人消息", kind: "tristate" },
      { key: "users", label: "频道 users", kind: "list", placeholder: "U0123456789" },
    ],
  },
};

export interface JsonFieldEditorProps {
  channelType: string;
  field: ChannelFieldDef;
  text: string;
  onChange: (text: string) => void;
}

export function JsonFieldEditor({ channelType, field, text, onChange }: JsonFieldEditorProps) {
  if (channelType === "telegram" && field.key === "groups") {
    return <TelegramGroupRulesEditor text={text} onChange={onChange} />;
  }
  if (channelType === "discord" && field.key === "guilds") {
    return <DiscordGuildRulesEditor text={text} onChange={onChange} />;
  }
  const config = ruleMapEditorConfigs[`${channelType}.${field.key}`];
  return config ? <RuleMapEditor text={text} onChange={onChange} {...config} /> : null;
}
