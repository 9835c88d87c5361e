// The channel field catalogue: every channel's form is drawn from this one
// table (display name, note, list position, channel-level and per-account
// fields), with the rules that hide fields and the conversions between a
// stored configuration value and a field's form text.

import type { LucideIcon } from "lucide-react";
import { Bell, Feather, Gamepad2, MessageCircle, MessagesSquare, Smartphone } from "lucide-react";
import type { ChannelConfig } from "../../lib/types";

export type ChannelFieldType = "text" | "password" | "select" | "list" | "json";
export type ChannelSection = "credentials" | "access" | "delivery" | "advanced";

export interface ChannelFieldOption {
  value: string;
  label: string;
}

export interface ChannelFieldDef {
  key: string;
  label: string;
  type: ChannelFieldType;
  section?: ChannelSection;
  defaultValue?: string;
  options?: ChannelFieldOption[];
  placeholder?: string;
  description?: string;
  required?: boolean;
}

export interface ChannelTypeDef {
  name: string;
  icon: LucideIcon;
  note: string;
  order: number;
  fields: ChannelFieldDef[];
  accountFields?: ChannelFieldDef[];
  accountDescription?: string;
}

/** Form texts keyed by configuration key. */
export type FormValues = Record<string, string>;

/** Channels whose every setting is edited per account (no section cards). */
export const multiAccountChannels: readonly string[] = [
  "feishu",
  "telegram",
  "whatsapp",
  "slack",
  "discord",
  "imessage",
  "openclaw-weixin",
];

export const dmPolicyOptions: ChannelFieldOption[] = [
  { value: "pairing", label: "配对模式" },
  { value: "allowlist", label: "白名单" },
  { value: "open", label: "开放模式" },
  { value: "disabled", label: "禁用" },
];

export const groupPolicyOptions: ChannelFieldOption[] = [
  { value: "allowlist", label: "白名单" },
  { value: "open", label: "开放" },
  { value: "disabled", label: "禁用" },
];

export const yesNoOptions: ChannelFieldOption[] = [
  { value: "true", label: "是" },
  { value: "false", label: "否" },
];

export const accountStateOptions: ChannelFieldOption[] = [
  { value: "true", label: "启用" },
  { value: "false", label: "停用" },
];

export const channelSections: { id: ChannelSection; title: string; description: string }[] = [
  {
    id: "credentials",
    title: "默认配置",
    description: "设置该渠道的公共默认值。配置了多账号后，账号卡片里的同名字段会优先覆盖。",
  },
  { id: "access", title: "访问策略", description: "配置私聊、群聊以及允许访问的用户或群组范围。" },
  { id: "delivery", title: "默认投递", description: "用于 CLI 默认发送目标。" },
  { id: "advanced", title: "高级选项", description: "保留少量高频的高级配置，其余高级字段继续保留在 openclaw.json。" },
];

/** The community DingTalk plug-in, as the back end installs it. */
export const dingtalkPluginPackage = "@largezhou/ddingtalk";

const FEISHU_DOMAIN = "open.feishu.cn";
const LARK_DOMAIN = "open.larksuite.com";
const LOCAL_PROXY = "http://127.0.0.1:7890";

// The two fields that open every account of a multi-account channel.
function accountName(placeholder: string, label = "账号名称"): ChannelFieldDef {
  return { key: "name", label, type: "text", placeholder };
}
const accountState: ChannelFieldDef = {
  key: "enabled",
  label: "账号状态",
  type: "select",
  options: accountStateOptions,
  defaultValue: "true",
};
const dmPolicy = (defaultValue = "pairing", section?: ChannelSection): ChannelFieldDef => ({
  key: "dmPolicy",
  label: "私聊策略",
  type: "select",
  options: dmPolicyOptions,
  defaultValue,
  ...(section ? { section } : {}),
});
const groupPolicy = (label = "群聊策略", section?: ChannelSection): ChannelFieldDef => ({
  key: "groupPolicy",
  label,
  type: "select",
  options: groupPolicyOptions,
  defaultValue: "allowlist",
  ...(section ? { section } : {}),
});

export const channelCatalogue: Record<string, ChannelTypeDef> = {
  feishu: {
    name: "飞书 / Lark",
    icon: Feather,
    note: "对齐上游 Feishu/Lark 配置。账号凭证统一放在账号卡片里，渠道规则单独管理。",
    order: 1,
    accountDescription: "适合一个网关接入多个飞书应用。默认会提供一个 `default` 账号，需要更多账号时再继续新增。",
    accountFields: [
      accountName("例如 主客服号、海外销售号"),
      accountState,
      { key: "appId", label: "App ID", type: "text", required: true, placeholder: "cli_xxx" },
      { key: "appSecret", label: "App Secret", type: "password", required: true, placeholder: "飞书应用密钥" },
      {
        key: "connectionMode",
        label: "连接模式",
        type: "select",
        options: [
          { value: "websocket", label: "WebSocket" },
          { value: "webhook", label: "Webhook" },
        ],
        defaultValue: "websocket",
      },
      {
        key: "domain",
        label: "部署区域",
        type: "select",
        options: [
          { value: "feishu", label: `国内 (${FEISHU_DOMAIN})` },
          { value: "lark", label: `海外 (${LARK_DOMAIN})` },
        ],
        defaultValue: "feishu",
      },
      { key: "verificationToken", label: "Verification Token", type: "password", placeholder: "Webhook 模式需要" },
      { key: "encryptKey", label: "Encrypt Key", type: "password", placeholder: "Webhook 模式需要" },
      { key: "webhookPath", label: "Webhook Path", type: "text", placeholder: "/feishu/events" },
    ],
    fields: [
      dmPolicy(),
      {
        key: "allowFrom",
        label: "允许私聊用户 Open ID",
        type: "list",
        placeholder: "ou_xxx, ou_yyy",
        description: "多个值用逗号或换行分隔。",
      },
      groupPolicy(),
      {
        key: "groupAllowFrom",
        label: "允许的群聊 Chat ID",
        type: "list",
        placeholder: "oc_xxx, oc_yyy",
        description: "用于 allowlist 模式，填写群聊 chat_id，例如 oc_xxx。这里不是群成员 open_id。",
      },
      {
        key: "groups",
        label: "群聊规则",
        type: "json",
        description:
          "按 OpenClaw 的 channels.feishu.groups 结构管理群规则，可配置群 chat_id、requireMention、enabled 与每群 allowFrom。",
      },
      { key: "requireMention", label: "群聊必须 @ 提及", type: "select", options: yesNoOptions, defaultValue: "true" },
      // No default target: both OpenClaw releases refuse `defaultTo` on Feishu, at the channel and in accounts.
    ],
  },
  "openclaw-weixin": {
    name: "微信",
    icon: MessagesSquare,
    note: "对齐上游 openclaw-weixin 外部插件。微信账号只能通过扫码新增；这里主要管理显示名称、私聊策略和插件状态。",
    order: 2,
    accountDescription:
      "微信账号 ID 由扫码后的真实 bot_id 决定，不能手动新增。这里主要管理显示名称和账号级覆盖配置；旧账号如果不用了，直接删除即可。",
    accountFields: [
      accountName("例如 主微信、客服微信、测试微信", "显示名称"),
      accountState,
      {
        key: "allowFrom",
        label: "允许私聊联系人",
        type: "list",
        placeholder: "wxid_xxx, wxid_yyy",
        description: "仅对当前账号生效；留空则继承上方默认配置。",
      },
      {
        key: "defaultTo",
        label: "默认发送目标",
        type: "text",
        placeholder: "wxid_xxx",
        description: "仅对当前账号生效；留空则继承上方默认配置。",
      },
    ],
    fields: [
      dmPolicy(),
      {
        key: "allowFrom",
        label: "允许私聊联系人",
        type: "list",
        placeholder: "wxid_xxx, wxid_yyy",
        description: "多个值用逗号或换行分隔；建议填写插件实际识别到的联系人 ID。",
      },
      {
        key: "defaultTo",
        label: "默认发送目标",
        type: "text",
        placeholder: "wxid_xxx",
        description: "用于 CLI 默认投递目标；留空则按运行时路由处理。",
      },
    ],
  },
  telegram: {
    name: "Telegram",
    icon: MessageCircle,
    note: "Telegram 的 Bot 凭证统一放在账号卡片里。要是私聊正常、群里 @ 机器人没反应，先去 @BotFather 关闭群消息限制，再把机器人重新拉回群里测试。",
    order: 3,
    accountDescription:
      "适合一个网关挂多个 Telegram Bot。默认会提供一个 `default` Bot 账号，再按需新增。如果你准备在群里靠 @ 来区分多个机器人，建议先去 @BotFather 关闭群消息限制，再把机器人重新拉回目标群。",
    accountFields: [
      accountName("例如 主号、通知号"),
      accountState,
      { key: "botToken", label: "Bot Token", type: "password", required: true, placeholder: "从 @BotFather 获取" },
    ],
    fields: [
      dmPolicy(),
      {
        key: "allowFrom",
        label: "允许私聊用户 ID",
        type: "list",
        placeholder: "8734062810, 745123456",
        description: "建议填写纯数字 Telegram 用户 ID。",
      },
      groupPolicy(),
      {
        key: "groupAllowFrom",
        label: "群聊允许用户 ID",
        type: "list",
        placeholder: "8734062810, 745123456",
        description: "这里填写群里哪些用户可以触发机器人，不是群聊 ID。",
      },
      {
        key: "groups",
        label: "群 / 话题规则",
        type: "json",
        description:
          "这里填群聊 ID 和话题规则。群聊 ID 放这里，不放到 groupAllowFrom。要是已经配了群聊 ID，但群里 @ 机器人还是没反应，先去 @BotFather 关闭群消息限制。",
      },
      {
        key: "defaultTo",
        label: "默认发送目标",
        type: "text",
        placeholder: "8734062810",
        description: "主动发送时的默认目标。支持私聊用户 ID、群聊 ID，或 chatId:topic:42。",
      },
      {
        key: "proxy",
        label: "代理地址",
        type: "text",
        placeholder: LOCAL_PROXY,
        description: "对应上游 channels.telegram.accounts.<id>.proxy，用于 Telegram API 请求代理。",
      },
    ],
  },
  whatsapp: {
    name: "WhatsApp",
    icon: MessageCircle,
    note: "WhatsApp 凭证主要通过扫码登录建立，页面负责访问策略、默认投递和账号目录映射。",
    order: 4,
    accountDescription: "如果要让不同代理接不同 WhatsApp 账号，可在这里为每个登录态分配独立账号 ID。",
    accountFields: [
      accountName("例如 个人号、业务号"),
      accountState,
      {
        key: "authDir",
        label: "Auth 目录",
        type: "text",
        placeholder: "~/.openclaw/whatsapp-work",
        description: "用于区分不同 WhatsApp 登录态目录。",
      },
    ],
    fields: [
      dmPolicy(),
      {
        key: "allowFrom",
        label: "允许私聊号码",
        type: "list",
        placeholder: "+8613800138000, +447700900123",
        description: "建议使用 E.164 电话格式。",
      },
      groupPolicy(),
      {
        key: "groupAllowFrom",
        label: "群聊允许号码",
        type: "list",
        placeholder: "+8613800138000",
        description: "这里填写群里哪些号码可以触发机器人，不是群组 JID。",
      },
      {
        key: "groups",
        label: "群规则",
        type: "json",
        description: "按 OpenClaw 的 channels.whatsapp.groups 管理群 JID 与每群 requireMention。",
      },
      { key: "selfChatMode", label: "同号自聊模式", type: "select", options: yesNoOptions, defaultValue: "false" },
      { key: "defaultTo", label: "默认发送目标", type: "text", placeholder: "+8613800138000 或群组 JID" },
    ],
  },
  qqbot: {
    name: "QQ Bot",
    icon: MessagesSquare,
    note: "对齐上游 QQ Bot 字段，使用 appId + clientSecret。",
    order: 5,
    fields: [
      {
        key: "appId",
        label: "App ID",
        type: "text",
        section: "credentials",
        required: true,
        placeholder: "QQ 机器人 AppID",
      },
      {
        key: "clientSecret",
        label: "Client Secret",
        type: "password",
        section: "credentials",
        required: true,
        placeholder: "QQ 机器人 AppSecret",
      },
      groupPolicy("群聊策略", "access"),
      {
        key: "groupAllowFrom",
        label: "群内允许成员 OpenID",
        type: "list",
        section: "access",
        placeholder: "member_openid",
        description: "这里填写群里哪些成员可以触发机器人，不是群 OpenID。",
      },
      {
        key: "groups",
        label: "群规则",
        type: "json",
        section: "access",
        description: "按 OpenClaw 的 channels.qqbot.groups 管理群 OpenID 与每群 requireMention。",
      },
      {
        key: "defaultTo",
        label: "默认发送目标",
        type: "text",
        section: "delivery",
        placeholder: "qqbot:c2c:OPENID",
        description: "例如 `qqbot:c2c:OPENID`、`qqbot:group:GROUP_OPENID`。",
      },
    ],
  },
  slack: {
    name: "Slack",
    icon: MessagesSquare,
    note: "对齐上游 Slack 配置，工作区凭证统一放在账号卡片里。",
    order: 6,
    accountDescription: "每个账号通常对应一个 Slack 应用或工作区。默认会提供一个 `default` 账号。",
    accountFields: [
      accountName("例如 客服工作区、研发工作区"),
      accountState,
      {
        key: "mode",
        label: "连接模式",
        type: "select",
        options: [
          { value: "socket", label: "Socket Mode" },
          { value: "http", label: "HTTP Request URL" },
        ],
        defaultValue: "socket",
      },
      { key: "botToken", label: "Bot Token", type: "password", required: true, placeholder: "xoxb-..." },
      { key: "appToken", label: "App Token", type: "password", placeholder: "Socket Mode 需要" },
      { key: "signingSecret", label: "Signing Secret", type: "password", placeholder: "HTTP 模式需要" },
    ],
    fields: [
      dmPolicy(),
      { key: "allowFrom", label: "允许私聊用户 ID", type: "list", placeholder: "U0123456789" },
      groupPolicy("频道策略"),
      {
        key: "requireMention",
        label: "默认频道必须 @ 提及",
        type: "select",
        options: yesNoOptions,
        defaultValue: "true",
        description: "作为默认值使用；更细的频道 allow / users / requireMention 请写到下面的 channels JSON。",
      },
      {
        key: "channels",
        label: "频道规则",
        type: "json",
        description: "按 OpenClaw 的 channels.slack.channels 管理频道 ID、requireMention、allowBots 与频道 users。",
      },
      { key: "defaultTo", label: "默认发送目标", type: "text", placeholder: "C0123456789" },
    ],
  },
  discord: {
    name: "Discord",
    icon: Gamepad2,
    note: "对齐上游 Discord 配置，Bot 凭证统一放在账号卡片里。",
    order: 7,
    accountDescription: "如果你有多个 Discord Bot，可以在这里分别维护。默认会先提供一个 `default` 账号。",
    accountFields: [
      accountName("例如 主机器人、社区机器人"),
      accountState,
      { key: "token", label: "Bot Token", type: "password", required: true, placeholder: "Discord Bot Token" },
    ],
    fields: [
      dmPolicy(),
      { key: "allowFrom", label: "允许私聊用户 ID", type: "list", placeholder: "123456789012345678" },
      groupPolicy("Guild / Channel 策略"),
      {
        key: "guilds",
        label: "Guild 规则",
        type: "json",
        description: "按 OpenClaw 的 channels.discord.guilds 管理 guild、users / roles 与子频道规则。",
      },
      { key: "defaultTo", label: "默认发送目标", type: "text", placeholder: "123456789012345678" },
      {
        key: "proxy",
        label: "代理地址",
        type: "text",
        placeholder: LOCAL_PROXY,
        description: "对应上游 channels.discord.accounts.<id>.proxy，用于 Discord Gateway 与 API 请求代理。",
      },
    ],
  },
  imessage: {
    name: "iMessage",
    icon: Smartphone,
    note: "仅适用于 macOS，运行环境凭证统一放在账号卡片里。",
    order: 8,
    accountDescription: "适合把不同的 iMessage 运行环境映射成不同账号。默认会先提供一个 `default` 账号。",
    accountFields: [
      accountName("例如 本机 Messages、远程 bot 用户"),
      accountState,
      { key: "cliPath", label: "imsg CLI 路径", type: "text", placeholder: "imsg 或 /opt/homebrew/bin/imsg" },
      { key: "dbPath", label: "Messages DB 路径", type: "text", placeholder: "~/Library/Messages/chat.db" },
      { key: "remoteHost", label: "远程主机", type: "text", placeholder: "bot@mac-mini.local" },
      {
        key: "service",
        label: "默认服务",
        type: "select",
        options: [
          { value: "auto", label: "自动" },
          { value: "imessage", label: "iMessage" },
          { value: "sms", label: "SMS" },
        ],
        defaultValue: "auto",
      },
      { key: "region", label: "区域", type: "text", placeholder: "CN、US" },
    ],
    fields: [
      dmPolicy(),
      { key: "allowFrom", label: "允许私聊目标", type: "list", placeholder: "+8613800138000" },
      groupPolicy(),
      {
        key: "groupAllowFrom",
        label: "群聊允许目标",
        type: "list",
        placeholder: "+8613800138000",
        description: "这里填写群里哪些联系人可以触发机器人，不是群 chat_id。",
      },
      {
        key: "groups",
        label: "群规则",
        type: "json",
        description: "按 OpenClaw 的 channels.imessage.groups 管理 group chat_id 与每群 requireMention。",
      },
      { key: "defaultTo", label: "默认发送目标", type: "text", placeholder: "+8613800138000" },
    ],
  },
  dingtalk: {
    name: "钉钉",
    icon: Bell,
    note: `按上游社区插件 \`${dingtalkPluginPackage}\` 接入。支持 Stream 模式企业机器人，先安装插件再打开配置向导。`,
    order: 9,
    fields: [
      {
        key: "clientId",
        label: "Client ID / App Key",
        type: "text",
        section: "credentials",
        placeholder: "钉钉应用 App Key",
      },
      {
        key: "clientSecret",
        label: "Client Secret / App Secret",
        type: "password",
        section: "credentials",
        placeholder: "钉钉应用 App Secret",
      },
      // Unlike every other channel, DingTalk's private chats start on the allowlist.
      dmPolicy("allowlist", "access"),
      {
        key: "allowFrom",
        label: "允许私聊用户",
        type: "list",
        section: "access",
        placeholder: "user001, user002",
        description: "多个值用逗号或换行分隔。",
      },
      groupPolicy("群聊策略", "access"),
      {
        key: "groupAllowFrom",
        label: "允许群聊会话",
        type: "list",
        section: "access",
        placeholder: "chat001, chat002",
      },
      {
        key: "webhookUrl",
        label: "Webhook URL",
        type: "text",
        section: "advanced",
        placeholder: "https://oapi.dingtalk.com/robot/send?access_token=...",
      },
      { key: "webhookSecret", label: "Webhook Secret", type: "password", section: "advanced", placeholder: "SEC..." },
    ],
  },
};

export const fallbackChannelIcon: LucideIcon = MessagesSquare;

export function fieldDefaults(fields: ChannelFieldDef[]): FormValues {
  return Object.fromEntries(fields.map((field) => [field.key, field.defaultValue ?? ""]));
}

/**
 * The fields of one account: for the multi-account channels the type's account
 * fields followed by its channel-level ones (a key listed twice taken once, in
 * its account form); for the others the account fields, or none.
 */
export function accountFieldList(channelId: string, type: ChannelTypeDef): ChannelFieldDef[] {
  const own = type.accountFields ?? [];
  if (!multiAccountChannels.includes(channelId)) return own;
  const seen = new Set<string>();
  return [...own, ...type.fields].filter((field) => {
    if (seen.has(field.key)) return false;
    seen.add(field.key);
    return true;
  });
}

// A select left empty counts as its product default.
function modeOf(values: FormValues, key: string, fallback: string): string {
  return values[key]?.trim() || fallback;
}

/** Fields that only one connection mode uses are hidden in the other. */
export function isFieldVisible(field: ChannelFieldDef, channelType: string, values: FormValues): boolean {
  if (channelType === "slack") {
    if (field.key === "appToken") return modeOf(values, "mode", "socket") === "socket";
    if (field.key === "signingSecret") return modeOf(values, "mode", "socket") === "http";
  }
  if (channelType === "feishu" && ["verificationToken", "encryptKey", "webhookPath"].includes(field.key)) {
    return modeOf(values, "connectionMode", "websocket") === "webhook";
  }
  return true;
}

/** A JSON object: not null, not a list. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A list item in its form text: strings as they are, objects as JSON. */
export function itemText(item: unknown): string {
  if (typeof item === "string") return item;
  if (typeof item === "object" && item !== null) return JSON.stringify(item);
  return String(item);
}

/** A stored value in its form text (lists joined by ", ", objects as indented JSON); undefined when skipped. */
export function toFormText(value: unknown): string | undefined {
  if (Array.isArray(value)) return value.map(itemText).join(", ");
  if (isPlainObject(value)) return JSON.stringify(value, null, 2);
  if (typeof value === "boolean") return value ? "true" : "false";
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return undefined;
}

/**
 * The form of a stored channel's channel-level values: the field defaults,
 * overlaid with every stored key (accounts and the default account aside) in
 * its text form. Keys no field shows ride along and are never sent back.
 */
export function channelFormValues(channel: ChannelConfig, type: ChannelTypeDef): FormValues {
  const values = fieldDefaults(type.fields);
  for (const [key, value] of Object.entries(channel.config ?? {})) {
    if (key === "accounts" || key === "defaultAccount") continue;
    const text = toFormText(value);
    if (text !== undefined) values[key] = text;
  }
  return values;
}

/** A list field's text split at line breaks and commas, items trimmed, empty ones dropped. */
export function splitListText(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((item) => item.trim())
    .filter((item) => item !== "");
}

/** The configuration value of a field's form text, or null; throws for a JSON field that is no JSON object. */
export function toConfigValue(field: ChannelFieldDef, text: string): unknown {
  switch (field.type) {
    case "list": {
      const items = splitListText(text);
      return items.length === 0 ? null : items;
    }
    case "select": {
      const chosen = text.trim() || field.defaultValue || "";
      if (chosen === "") return null;
      if (chosen === "true") return true;
      if (chosen === "false") return false;
      return chosen;
    }
    case "json": {
      const trimmed = text.trim();
      if (trimmed === "") return null;
      let parsed: unknown;
      try {
        parsed = JSON.parse(trimmed);
      } catch {
        parsed = undefined;
      }
      if (!isPlainObject(parsed)) throw new Error(`${field.label} 需要填写合法的 JSON 对象`);
      return parsed;
    }
    default: {
      const trimmed = text.trim();
      return trimmed === "" ? null : trimmed;
    }
  }
}
