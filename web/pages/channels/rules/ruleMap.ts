// OpenClaw's per-group rules as the editors see them: a map from a group,
// guild or channel id (or "*") to a small rule object, read from and written
// back to the JSON text of a catalogue field. Only the common settings are
// edited; every other key of an entry stays as it was.

import { isPlainObject, itemText, splitListText } from "../catalogue";

export type RuleObject = Record<string, unknown>;
export type RuleMap = Record<string, RuleObject>;

export type RuleSettingKind = "tristate" | "list" | "text";

export interface RuleSetting {
  key: string;
  label: string;
  kind: RuleSettingKind;
  placeholder?: string;
  description?: string;
}

/** The rule entries of a text; anything that is no object of objects reads as no entries. */
export function parseRuleMap(text: string): RuleMap {
  const trimmed = text.trim();
  if (trimmed === "") return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(trimmed);
  } catch {
    return {};
  }
  return childRuleMap(parsed);
}

/** The object entries of a value, each copied, or none when the value is no object. */
export function childRuleMap(value: unknown): RuleMap {
  if (!isPlainObject(value)) return {};
  // From entries, never by assignment, so that a key "__proto__" stays an entry.
  return Object.fromEntries(
    Object.entries(value).flatMap(([key, entry]) => (isPlainObject(entry) ? [[key, { ...entry }]] : [])),
  );
}

export function serializeRuleMap(map: RuleMap): string {
  return Object.keys(map).length === 0 ? "" : JSON.stringify(map, null, 2);
}

/**
 * Every edit goes through here: the text is read afresh, changed and written
 * back, so an entry that is no object goes at the first edit and a text that is
 * no JSON is replaced by the edited empty map.
 */
export function editRuleMap(text: string, change: (map: RuleMap) => RuleMap): string {
  return serializeRuleMap(change(parseRuleMap(text)));
}

/** The prefix, "-" and the smallest number from 1 that is not yet a key. */
export function nextFreeRuleKey(map: RuleMap, prefix: string): string {
  let n = 1;
  while (Object.hasOwn(map, `${prefix}-${n}`)) n += 1;
  return `${prefix}-${n}`;
}

export function addRule(map: RuleMap, prefix: string): RuleMap {
  return { ...map, [nextFreeRuleKey(map, prefix)]: {} };
}

export function removeRule(map: RuleMap, key: string): RuleMap {
  const next = { ...map };
  delete next[key];
  return next;
}

/** Whether a typed key may replace an entry's key: not empty, not its own, not another's. */
export function canRenameRule(map: RuleMap, from: string, typed: string): boolean {
  const to = typed.trim();
  return to !== "" && to !== from && !Object.hasOwn(map, to);
}

/**
 * The entry under its new key, in the place it had: the card being typed into
 * stays where it is (and keeps the focus) while its key is spelt out.
 */
export function renameRule(map: RuleMap, from: string, typed: string): RuleMap {
  if (!canRenameRule(map, from, typed)) return map;
  const to = typed.trim();
  return Object.fromEntries(Object.entries(map).map(([key, rule]) => (key === from ? [to, rule] : [key, rule])));
}

export function replaceRule(map: RuleMap, key: string, rule: RuleObject): RuleMap {
  return { ...map, [key]: rule };
}

/** A setting's text in its control. */
export function ruleSettingText(rule: RuleObject, setting: RuleSetting): string {
  const value = rule[setting.key];
  switch (setting.kind) {
    case "tristate":
      return typeof value === "boolean" ? String(value) : "";
    case "list":
      return Array.isArray(value) ? value.map(itemText).join(", ") : "";
    case "text":
      return typeof value === "string" || typeof value === "number" ? String(value) : "";
  }
}

/** The value a setting's text stores, or undefined when the key is to go. */
export function ruleSettingValue(setting: RuleSetting, text: string): unknown {
  switch (setting.kind) {
    case "tristate":
      return text === "true" ? true : text === "false" ? false : undefined;
    case "list": {
      const items = splitListText(text);
      return items.length === 0 ? undefined : items;
    }
    case "text":
      return text.trim() === "" ? undefined : text.trim();
  }
}

/** The rule with one setting changed; its other keys stay. */
export function setRuleSetting(rule: RuleObject, setting: RuleSetting, text: string): RuleObject {
  const next = { ...rule };
  const value = ruleSettingValue(setting, text);
  if (value === undefined) delete next[setting.key];
  else next[setting.key] = value;
  return next;
}

/** A nested map (Telegram topics, Discord channels): its object entries, none when it is missing or no object. */
export function nestedRuleMap(rule: RuleObject, key: string): RuleMap {
  return childRuleMap(rule[key]);
}

/**
 * The rule with its nested map replaced. The editors only show the object
 * entries, so the others of the stored map are kept as they were; nothing left
 * removes the key.
 */
export function withNestedRuleMap(rule: RuleObject, key: string, map: RuleMap): RuleObject {
  const stored = rule[key];
  const kept = isPlainObject(stored)
    ? Object.entries(stored).filter(([child, entry]) => !isPlainObject(entry) && !Object.hasOwn(map, child))
    : [];
  const children = Object.fromEntries([...Object.entries(map), ...kept]);
  const next = { ...rule };
  if (Object.keys(children).length === 0) delete next[key];
  else next[key] = children;
  return next;
}
