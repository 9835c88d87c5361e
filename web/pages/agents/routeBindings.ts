// The route choices of the agent editor, derived from the channel
// configurations: per channel its default account, all accounts, or one
// account. A binding's account id is compared normalised (blank counts as the
// default account, null).

import type { AgentBinding } from "../../lib/types";

/** One channel as get_channels_config answers it; only `id` and `config` are read here. */
export interface RouteChannelConfig {
  id: string;
  config: Record<string, unknown> | null;
}

export const routeChannels = [
  { id: "feishu", label: "飞书 / Lark", accounts: true },
  { id: "openclaw-weixin", label: "微信", accounts: true },
  { id: "telegram", label: "Telegram", accounts: true },
  { id: "whatsapp", label: "WhatsApp", accounts: true },
  { id: "qqbot", label: "QQ Bot", accounts: false },
  { id: "slack", label: "Slack", accounts: true },
  { id: "discord", label: "Discord", accounts: true },
  { id: "imessage", label: "iMessage", accounts: true },
  { id: "dingtalk", label: "钉钉", accounts: false },
] as const;

export type RouteChannel = (typeof routeChannels)[number];

const WEIXIN = "openclaw-weixin";

const channelSettingKeys: Record<string, readonly string[]> = {
  feishu: ["appId", "appSecret", "connectionMode", "verificationToken", "encryptKey", "webhookPath"],
  "openclaw-weixin": ["allowFrom", "defaultTo"],
  telegram: ["botToken"],
  whatsapp: ["authDir"],
  slack: ["botToken", "appToken", "signingSecret"],
  discord: ["token"],
  imessage: ["cliPath", "dbPath", "remoteHost", "service", "region"],
};

export interface ChannelAccount {
  id: string;
  name: string;
}

export interface RouteChoice {
  accountId: string | null;
  sourceAccountId: string | null;
  label: string;
  description: string;
  isDefault: boolean;
  isWildcard: boolean;
}

export function normalizeAccountId(accountId: string | null | undefined): string | null {
  return typeof accountId === "string" && accountId.trim() !== "" ? accountId : null;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const nonBlankText = (value: unknown): string | null =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : null;

function settingPresent(value: unknown): boolean {
  if (Array.isArray(value)) return value.length > 0;
  if (value === true) return true;
  if (typeof value === "string" || typeof value === "number") return String(value).trim() !== "";
  return false;
}

const isAccountChannel = (channelId: string) => routeChannels.some((c) => c.id === channelId && c.accounts);

/** The registered accounts of a channel, in the order of its configuration. */
export function channelAccounts(
  channelId: string,
  config: Record<string, unknown> | null | undefined,
): ChannelAccount[] {
  const accounts = config?.accounts;
  if (!isObject(accounts)) {
    const keys = channelSettingKeys[channelId] ?? [];
    if (!config || !isAccountChannel(channelId) || !keys.some((key) => settingPresent(config[key]))) return [];
    const id = nonBlankText(config.defaultAccount) ?? "default";
    return [{ id, name: id === "default" ? "默认账号" : id }];
  }
  let ids = Object.keys(accounts);
  if (channelId === WEIXIN && ids.length > 1) ids = ids.filter((id) => id !== "default");
  return ids.map((id) => {
    const entry = accounts[id];
    return { id, name: (isObject(entry) ? nonBlankText(entry.name) : null) ?? id };
  });
}

export interface ChannelCard {
  channel: RouteChannel;
  accounts: ChannelAccount[];
  /** The name of the account the channel names as its default, when it is registered. */
  defaultAccountLabel: string | null;
  choices: RouteChoice[];
}

export function channelCard(channel: RouteChannel, config: Record<string, unknown> | null | undefined): ChannelCard {
  const accounts = channelAccounts(channel.id, config);
  const d = typeof config?.defaultAccount === "string" ? config.defaultAccount : null;
  const defaultAccountLabel = accounts.find((account) => account.id === d)?.name ?? null;
  const choice = (fields: Partial<RouteChoice> & Pick<RouteChoice, "label" | "description">): RouteChoice => ({
    accountId: null,
    sourceAccountId: null,
    isDefault: false,
    isWildcard: false,
    ...fields,
  });
  const choices: RouteChoice[] = [];
  if (!channel.accounts) {
    choices.push(choice({ label: "启用绑定", description: "该渠道消息可以路由到当前代理" }));
  } else if (accounts.length === 0) {
    choices.push(
      channel.id === WEIXIN
        ? choice({ label: "未绑定账号", description: "请先到渠道页扫码新增微信账号", isDefault: true })
        : choice({ label: "默认账号", description: "该渠道暂未登记具体账号，先按默认账号路由", isDefault: true }),
    );
  } else {
    if (channel.id !== WEIXIN && d) {
      choices.push(
        choice({ sourceAccountId: d, label: "默认账号", description: `当前默认账号 ID: ${d}`, isDefault: true }),
      );
    }
    if (accounts.length >= 2) {
      choices.push(
        choice({ accountId: "*", label: "全部账号", description: "该渠道下所有账号的兜底路由", isWildcard: true }),
      );
    }
    for (const account of accounts) {
      choices.push(
        choice({
          accountId: account.id,
          sourceAccountId: account.id,
          label: account.name,
          description: `账号 ID: ${account.id}${account.id === d ? " · 当前默认账号" : ""}`,
        }),
      );
    }
  }
  return { channel, accounts, defaultAccountLabel, choices };
}

/** One card per route channel, from the loaded channel configurations (possibly none yet). */
export function channelCards(configs: readonly RouteChannelConfig[]): ChannelCard[] {
  return routeChannels.map((channel) => channelCard(channel, configs.find((c) => c.id === channel.id)?.config));
}

export const isBound = (bindings: readonly AgentBinding[], channel: string, accountId: string | null) =>
  bindings.some(
    (binding) => binding.channel === channel && normalizeAccountId(binding.accountId) === normalizeAccountId(accountId),
  );

/** Removes every binding of the choice when there is one, else adds it. */
export function toggleBinding(
  bindings: readonly AgentBinding[],
  channel: string,
  accountId: string | null,
): AgentBinding[] {
  const normalized = normalizeAccountId(accountId);
  if (isBound(bindings, channel, normalized)) {
    return bindings.filter(
      (binding) => !(binding.channel === channel && normalizeAccountId(binding.accountId) === normalized),
    );
  }
  return [...bindings, { channel, accountId: normalized }];
}

/**
 * WeChat bindings to accounts that are no longer registered (or to none) are
 * dropped; the same list comes back when nothing was dropped, so that the
 * caller can leave the edit copy alone.
 */
export function pruneWeixinBindings(bindings: AgentBinding[], cards: readonly ChannelCard[]): AgentBinding[] {
  const weixin = cards.find((card) => card.channel.id === WEIXIN);
  const registered = new Set((weixin?.choices ?? []).map((c) => c.accountId).filter((id): id is string => id !== null));
  const kept = bindings.filter((binding) => {
    if (binding.channel !== WEIXIN) return true;
    const id = normalizeAccountId(binding.accountId);
    return id !== null && registered.has(id);
  });
  return kept.length === bindings.length ? bindings : kept;
}

/** The chip text of one binding: the channel's label and the bound choice's label. */
export function bindingChipLabel(binding: AgentBinding, cards: readonly ChannelCard[]): string {
  const card = cards.find((c) => c.channel.id === binding.channel);
  const accountId = normalizeAccountId(binding.accountId);
  const matched = card?.choices.find((choice) => normalizeAccountId(choice.accountId) === accountId);
  let account: string;
  if (matched) account = matched.label;
  else if (accountId === "*") account = "全部账号";
  else if (binding.channel === WEIXIN) account = accountId ?? "已删除账号";
  else account = accountId ?? "默认账号";
  return `${card?.channel.label ?? binding.channel} · ${account}`;
}
