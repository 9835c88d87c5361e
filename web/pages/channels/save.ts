// The pure rules of the channels page: list order, the configured mark, the
// dirty check, the refusal of an incomplete form, the `config` object a save
// sends and the channel it leaves, and the one-line summary of a back-end error.

import type { ChannelConfig } from "../../lib/types";
import {
  accountComplete,
  accountHasValues,
  deriveAccounts,
  isMultiAccountChannel,
  storedDefaultAccount,
} from "./accounts";
import {
  accountFieldList,
  type ChannelTypeDef,
  channelCatalogue,
  channelFormValues,
  type FormValues,
  isFieldVisible,
  isPlainObject,
  toConfigValue,
} from "./catalogue";
import type { ChannelAccount } from "./pageContext";

/** What the form holds for one channel. */
export interface ChannelForm {
  channelValues: FormValues;
  accounts: ChannelAccount[];
  defaultAccountId: string;
}

/** The form a stored channel gives. */
export function storedForm(channel: ChannelConfig, type: ChannelTypeDef): ChannelForm {
  const accounts = deriveAccounts(channel, type);
  return {
    channelValues: channelFormValues(channel, type),
    accounts,
    defaultAccountId: storedDefaultAccount(channel, accounts),
  };
}

/** Channels by catalogue order (unknown types last), ties in the answer's order. */
export function sortChannels(channels: ChannelConfig[], catalogue = channelCatalogue): ChannelConfig[] {
  const order = (channel: ChannelConfig) => catalogue[channel.channel_type]?.order ?? 999;
  return channels
    .map((channel, index) => ({ channel, index }))
    .sort((a, b) => order(a.channel) - order(b.channel) || a.index - b.index)
    .map(({ channel }) => channel);
}

function sameValues(a: FormValues, b: FormValues): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) if ((a[key] ?? "") !== (b[key] ?? "")) return false;
  return true;
}

/** The form differs, as text, from what the stored channel gives. */
export function isDirty(form: ChannelForm, channel: ChannelConfig, type: ChannelTypeDef): boolean {
  const stored = storedForm(channel, type);
  return !sameValues(form.channelValues, stored.channelValues) || accountsChanged(form, stored);
}

function filled(value: unknown): boolean {
  if (Array.isArray(value)) return value.length > 0;
  if (value === null || value === undefined) return false;
  return String(value).trim() !== "";
}

/**
 * A stored channel that OpenClaw does not run: its switch is off while it
 * holds settings (the list answers such a channel with `enabled` false).
 */
export function isChannelOff(channel: ChannelConfig): boolean {
  return !channel.enabled && Object.keys(channel.config).length > 0;
}

/** What the list and the head card say of a stored channel. */
export type ChannelStatus = "off" | "configured" | "incomplete";

export function channelStatus(channel: ChannelConfig, catalogue = channelCatalogue): ChannelStatus {
  if (isChannelOff(channel)) return "off";
  return isChannelConfigured(channel, catalogue) ? "configured" : "incomplete";
}

/** "已配置" in the list and the head card, for a channel that is not off. */
export function isChannelConfigured(channel: ChannelConfig, catalogue = channelCatalogue): boolean {
  const type = catalogue[channel.channel_type];
  if (!type) return channel.enabled;
  const own = type.accountFields ?? [];
  if (deriveAccounts(channel, type).some((account) => accountComplete(own, account.values, channel.id))) return true;
  const required = type.fields.filter((field) => field.required);
  if (required.length === 0) return channel.enabled;
  return required.every((field) => filled(channel.config[field.key]));
}

/** The text that refuses a save of an incomplete form, or null. */
export function refuseSave(channelId: string, type: ChannelTypeDef, form: ChannelForm): string | null {
  const own = type.accountFields ?? [];
  if (own.length > 0 && form.accounts.length > 0) {
    for (const account of form.accounts) {
      const missing = own.find(
        (field) =>
          field.required &&
          isFieldVisible(field, channelId, account.values) &&
          (account.values[field.key] ?? "").trim() === "",
      );
      if (missing) return `账号 ${account.id} 缺少 ${missing.label}`;
    }
    return null;
  }
  const missing = type.fields.find(
    (field) =>
      field.required &&
      isFieldVisible(field, channelId, form.channelValues) &&
      (form.channelValues[field.key] ?? "").trim() === "",
  );
  return missing ? `请先填写 ${missing.label}` : null;
}

/**
 * The `config` object a save sends (null removes a stored key): only what the
 * user changed, so a save without edits sends nothing and a value the form
 * shows by default is written only when the user chose it.
 *
 * - Channel-level fields (QQ Bot, DingTalk) are sent when their text differs
 *   from the stored one.
 * - A multi-account channel whose accounts are stored edits them in place:
 *   each stored account keeps its keys and takes only the fields whose text
 *   changed (a field the account's new mode hides goes); the channel-level
 *   settings the accounts inherit stay where the user keeps them.
 * - A multi-account channel kept at the channel level (no stored accounts)
 *   that the user edited moves its settings into the accounts: its
 *   channel-level keys are sent as null without converting the stored text,
 *   so a stored value of the wrong shape never blocks the save.
 *
 * Throws for a changed JSON field whose text is no JSON object.
 */
export function buildChannelConfig(
  channel: ChannelConfig,
  type: ChannelTypeDef,
  form: ChannelForm,
): Record<string, unknown> {
  const config: Record<string, unknown> = {};
  const stored = storedForm(channel, type);
  const merged = accountFieldList(channel.id, type);
  const settingsInAccounts = merged.length > 0 && isMultiAccountChannel(channel.id);

  if (!settingsInAccounts) {
    for (const field of type.fields) {
      const text = form.channelValues[field.key] ?? "";
      if (text === (stored.channelValues[field.key] ?? "")) continue;
      config[field.key] = isFieldVisible(field, channel.id, form.channelValues) ? toConfigValue(field, text) : null;
    }
  }
  if (merged.length === 0 || !accountsChanged(form, stored)) return config;

  const storedAccounts = isPlainObject(channel.config.accounts) ? channel.config.accounts : {};
  const storedValues = new Map(stored.accounts.map((account) => [account.id, account.values]));
  const inPlace = Object.keys(storedAccounts).length > 0;
  if (!inPlace && settingsInAccounts) {
    for (const field of type.fields) config[field.key] = null;
    for (const field of merged) if (field.key !== "name" && field.key !== "enabled") config[field.key] = null;
  }

  const mergedKeys = new Set(merged.map((field) => field.key));
  const keptInPlace = (account: ChannelAccount) => inPlace && Object.hasOwn(storedAccounts, account.id);
  const written = form.accounts.filter(
    (account) => keptInPlace(account) || accountHasValues(merged, account.values, channel.id),
  );
  if (written.length === 0) {
    config.accounts = null;
    config.defaultAccount = null;
    return config;
  }
  // Built from entries, never by assignment: an account id "__proto__" would
  // otherwise set the object's prototype and be lost from the save.
  const accounts: Record<string, unknown> = Object.fromEntries(
    written.map((account) => {
      const before = Object.hasOwn(storedAccounts, account.id) ? storedAccounts[account.id] : undefined;
      const previous = storedValues.get(account.id);
      if (keptInPlace(account) && previous) {
        const entry = new Map(Object.entries(isPlainObject(before) ? before : {}));
        for (const field of merged) {
          const text = account.values[field.key] ?? "";
          const visible = isFieldVisible(field, channel.id, account.values);
          const wasVisible = isFieldVisible(field, channel.id, previous);
          if (visible && text === (previous[field.key] ?? "")) continue;
          if (!visible && !wasVisible) continue;
          const value = visible ? toConfigValue(field, text) : null;
          if (value === null) entry.delete(field.key);
          else entry.set(field.key, value);
        }
        return [account.id, Object.fromEntries(entry)];
      }
      const entry: [string, unknown][] = [];
      for (const field of merged) {
        if (!isFieldVisible(field, channel.id, account.values)) continue;
        const value = toConfigValue(field, account.values[field.key] ?? "");
        if (value !== null) entry.push([field.key, value]);
      }
      if (isPlainObject(before)) {
        for (const [key, value] of Object.entries(before)) if (!mergedKeys.has(key)) entry.push([key, value]);
      }
      return [account.id, Object.fromEntries(entry)];
    }),
  );
  config.accounts = accounts;
  const wanted = form.defaultAccountId.trim() || form.accounts[0]?.id || "";
  config.defaultAccount = Object.hasOwn(accounts, wanted) ? wanted : written[0].id;
  return config;
}

/** The account list (ids, order, values) or the default account differs from the stored one. */
function accountsChanged(form: ChannelForm, stored: ChannelForm): boolean {
  if (form.defaultAccountId !== stored.defaultAccountId) return true;
  if (form.accounts.length !== stored.accounts.length) return true;
  return form.accounts.some(
    (account, index) =>
      account.id !== stored.accounts[index].id || !sameValues(account.values, stored.accounts[index].values),
  );
}

/**
 * The stored channel as a save of `config` leaves it: each key sent replaces
 * the stored one and a null removes it, the keys not sent stay, and a channel
 * that was off is on again. The page shows
 * it at once, before the list is read again.
 */
export function savedChannel(channel: ChannelConfig, config: Record<string, unknown>): ChannelConfig {
  const stored = { ...channel.config };
  for (const [key, value] of Object.entries(config)) {
    if (value === null) delete stored[key];
    else stored[key] = value;
  }
  // A save that sends a change switches the channel on.
  const enabled = channel.enabled || Object.keys(config).length > 0;
  return { ...channel, enabled, config: stored };
}

/** A failure text's one-line summary for the panels (the full text is never shown). */
export function summarizeChannelError(error: string | null | undefined): {
  summary: string | null;
  details: string | null;
} {
  if (!error) return { summary: null, details: null };
  const details = error.trim();
  const status = details.match(/Request failed with status code \d+/);
  if (status)
    return { summary: `接口请求失败：${status[0].replace("Request failed with status code ", "HTTP ")}`, details };
  if (details.includes("failed to obtain token"))
    return { summary: "获取渠道访问令牌失败，请检查当前账号的 App ID / App Secret 是否正确。", details };
  if (details.includes("Gateway not reachable") || details.includes("gateway timeout"))
    return { summary: "服务已启动但网关探测超时，暂时无法完成连接测试。", details };
  const noise = ["Config warnings:", "- plugins.entries.", "│", "├", "╰", "╭", "(/Users/"];
  const lines = details
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(
      (line) =>
        line !== "" &&
        !noise.some((start) => line.startsWith(start)) &&
        !line.includes("global plugin will be overridden by bundled plugin") &&
        !line.includes("duplicate plugin id detected"),
    );
  return { summary: lines.at(-1) ?? null, details };
}
