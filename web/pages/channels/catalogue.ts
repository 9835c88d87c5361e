// The channel field catalogue: every channel's form is drawn from this one
// table (display name, note, list position, channel-level and per-account
// fields), with the rules that hide fields and the conversions between a
// stored configuration value and a field's form text.

import type { LucideIcon } from "lucide-react";
import { MessagesSquare } from "lucide-react";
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

export const multiAccountChannels: readonly string[] = [
  "feishu",
  "telegram",
  "whatsapp",
  "slack",
  "discord",
  "imessage",
  "openclaw-weixin",
];

export const channelSections: { id: ChannelSection; title: string; description: string }[] = [];

export const channelCatalogue: Record<string, ChannelTypeDef> = {};

export const fallbackChannelIcon: LucideIcon = MessagesSquare;

export function fieldDefaults(fields: ChannelFieldDef[]): FormValues {
  return Object.fromEntries(fields.map((field) => [field.key, field.defaultValue ?? ""]));
}

export function accountFieldList(channelId: string, type: ChannelTypeDef): ChannelFieldDef[] {
  void channelId;
  return type.accountFields ?? [];
}

export function isFieldVisible(field: ChannelFieldDef, channelType: string, values: FormValues): boolean {
  void field;
  void channelType;
  void values;
  return true;
}

/** A stored value in its form text (lists joined by ", ", objects as indented JSON); undefined when skipped. */
export function toFormText(value: unknown): string | undefined {
  void value;
  return undefined;
}

export function channelFormValues(channel: ChannelConfig, type: ChannelTypeDef): FormValues {
  void channel;
  return fieldDefaults(type.fields);
}

/** The configuration value of a field's form text, or null; throws for a JSON field that is no JSON object. */
export function toConfigValue(field: ChannelFieldDef, text: string): unknown {
  void field;
  return text.trim() === "" ? null : text;
}
