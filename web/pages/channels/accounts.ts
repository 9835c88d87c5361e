// The accounts of a channel as the page edits them: derived from the stored
// channel, added, deleted and marked default in the form only; written back
// by the save.

import type { ChannelConfig } from "../../lib/types";
import {
  accountFieldList,
  type ChannelFieldDef,
  type ChannelTypeDef,
  fieldDefaults,
  type FormValues,
  isFieldVisible,
  isPlainObject,
  multiAccountChannels,
  toConfigValue,
  toFormText,
} from "./catalogue";
import type { ChannelAccount } from "./pageContext";

/** Trimmed, lower-cased, white-space runs to "-", only a-z 0-9 _ - kept. */
export function normalizeAccountId(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9_-]/g, "");
}

/** "default" when free, else "account-N" with the smallest N from 2 that is free. */
export function nextFreeAccountId(ids: string[]): string {
  const taken = new Set(ids.map(normalizeAccountId));
  if (!taken.has("default")) return "default";
  let n = 2;
  while (taken.has(`account-${n}`)) n += 1;
  return `account-${n}`;
}

export const DEFAULT_ACCOUNT_NAME = "默认账号";

export function isMultiAccountChannel(channelId: string): boolean {
  return multiAccountChannels.includes(channelId);
}

/** Copies every key of `stored` that has a text form over `values`. */
function overlay(values: FormValues, stored: Record<string, unknown>, keys?: Iterable<string>): FormValues {
  const next = { ...values };
  for (const key of keys ?? Object.keys(stored)) {
    const text = toFormText(stored[key]);
    if (text !== undefined) next[key] = text;
  }
  return next;
}

/** A WeChat "default" account that only holds what the plug-in writes for a fresh channel. */
export function isPlaceholderWeixinAccount(id: string, stored: unknown): boolean {
  if (id !== "default") return false;
  if (!isPlainObject(stored)) return true;
  return Object.entries(stored).every(([key, value]) => {
    if (key === "name") return typeof value !== "string" || ["", DEFAULT_ACCOUNT_NAME].includes(value.trim());
    if (key === "enabled") return typeof value !== "boolean" || value;
    if (key === "dmPolicy") return typeof value !== "string" || ["", "pairing"].includes(value.trim().toLowerCase());
    return false;
  });
}

/**
 * The accounts of a stored channel. Each account starts from the field defaults,
 * then the channel-level values of the account fields (a multi-account channel
 * keeps its settings in its accounts only, so the root's rules and policies move
 * into them instead of being replaced by defaults), then the account's own keys.
 */
export function deriveAccounts(channel: ChannelConfig, type: ChannelTypeDef): ChannelAccount[] {
  const fields = accountFieldList(channel.id, type);
  const config = channel.config;
  // A channel-level rule set that is no object is not carried into the accounts:
  // the save drops it from the channel level instead of failing on it.
  const rootKeys = isMultiAccountChannel(channel.id)
    ? fields
        .filter((field) => field.key !== "name" && field.key !== "enabled")
        .filter((field) => field.type !== "json" || isPlainObject(config[field.key]))
        .map((field) => field.key)
    : [];
  const base = overlay(fieldDefaults(fields), config, rootKeys);

  if (isPlainObject(config.accounts)) {
    let entries = Object.entries(config.accounts);
    if (channel.id === "openclaw-weixin") {
      const real = entries.filter(([id, stored]) => !isPlaceholderWeixinAccount(id, stored));
      if (real.length > 0) entries = real;
    }
    if (entries.length > 0) {
      return entries.map(([id, stored]) => ({
        id,
        values: isPlainObject(stored) ? overlay(base, stored) : { ...base },
      }));
    }
  }
  if (channel.id === "openclaw-weixin" || !isMultiAccountChannel(channel.id) || fields.length === 0) return [];

  const stored = typeof config.defaultAccount === "string" ? config.defaultAccount.trim() : "";
  const id = stored || "default";
  const values = { ...base };
  if (!values.name?.trim()) values.name = id === "default" ? DEFAULT_ACCOUNT_NAME : id;
  return [{ id, values }];
}

/** The stored default account: the trimmed `defaultAccount` text, else the first account's id, else "". */
export function storedDefaultAccount(channel: ChannelConfig, accounts: ChannelAccount[]): string {
  const stored = channel.config.defaultAccount;
  if (typeof stored === "string" && stored.trim()) return stored.trim();
  return accounts[0]?.id ?? "";
}

/** Some visible field other than the name and the state converts to a value (JSON taken as text). */
export function accountHasValues(fields: ChannelFieldDef[], values: FormValues, channelType: string): boolean {
  return fields.some((field) => {
    if (field.key === "name" || field.key === "enabled") return false;
    if (!isFieldVisible(field, channelType, values)) return false;
    const text = values[field.key] ?? "";
    if (field.type === "json") return text.trim() !== "";
    return toConfigValue(field, text) !== null;
  });
}

/** Every required visible account field is filled; false when there is no such field. */
export function accountComplete(fields: ChannelFieldDef[], values: FormValues, channelType: string): boolean {
  const required = fields.filter((field) => field.required && isFieldVisible(field, channelType, values));
  return required.length > 0 && required.every((field) => (values[field.key] ?? "").trim() !== "");
}

/** The accounts, the selected and the default id as one value, so that an edit changes them together. */
export interface AccountList {
  accounts: ChannelAccount[];
  selectedId: string;
  defaultId: string;
}

/** Adds an account (id already normalised and checked) with the defaults and the display name. */
export function addAccount(
  list: AccountList,
  channelId: string,
  type: ChannelTypeDef,
  id: string,
  displayName: string,
): AccountList {
  const fields = accountFieldList(channelId, type);
  const values = fieldDefaults(fields);
  if (displayName.trim()) values.name = displayName.trim();
  // An untouched "default" of a multi-account channel only stands in for "no account yet".
  const kept = isMultiAccountChannel(channelId)
    ? list.accounts.filter((account) => account.id !== "default" || accountHasValues(fields, account.values, channelId))
    : list.accounts;
  const accounts = [...kept, { id, values }];
  const defaultId = list.defaultId && accounts.some((account) => account.id === list.defaultId) ? list.defaultId : "";
  return { accounts, selectedId: id, defaultId: defaultId || id };
}

export function deleteAccount(list: AccountList, channelId: string, type: ChannelTypeDef, id: string): AccountList {
  let accounts = list.accounts.filter((account) => account.id !== id);
  if (accounts.length === 0 && isMultiAccountChannel(channelId) && channelId !== "openclaw-weixin") {
    const values = fieldDefaults(accountFieldList(channelId, type));
    values.name = DEFAULT_ACCOUNT_NAME;
    accounts = [{ id: "default", values }];
  }
  const still = (candidate: string) => candidate !== id && accounts.some((account) => account.id === candidate);
  const first = accounts[0]?.id ?? "";
  const selectedId = still(list.selectedId) ? list.selectedId : first;
  const onlyDefault = accounts.length === 1 && accounts[0].id === "default";
  const defaultId = onlyDefault ? "default" : still(list.defaultId) ? list.defaultId : first;
  return { accounts, selectedId, defaultId };
}

/** Refusal text of the add-account dialog for a typed id, or null when it may be added. */
export function checkNewAccountId(typed: string, accounts: ChannelAccount[]): string | null {
  const id = normalizeAccountId(typed);
  if (!id) return "请输入账号 ID";
  if (accounts.some((account) => account.id === id)) return "该账号 ID 已存在";
  return null;
}
