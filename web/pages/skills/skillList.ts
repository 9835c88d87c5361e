// The skills page's pure rules: which skills are built in, the card's badge,
// the tabs and the search, and the settings form's values in and out.

import type { SkillConfigField, SkillListItem } from "../../lib/types";

export type SkillTab = "all" | "builtin" | "other";

/** The outside skill marketplace that "打开 SkillHub" opens. */
export const skillMarketplaceUrl = "https://clawhub.ai/";

export function isBuiltinSkill(skill: Pick<SkillListItem, "source" | "install_mode">): boolean {
  return skill.source === "builtin" || skill.install_mode === "bundled";
}

export type BadgeColour = "green" | "amber" | "blue" | "purple" | "grey";

export function skillBadge(skill: SkillListItem): { label: string; colour: BadgeColour } {
  if (isBuiltinSkill(skill)) return { label: "内置", colour: "green" };
  if (skill.install_mode === "local") return { label: "本地", colour: "amber" };
  if (skill.source === "official") return { label: "OpenClaw", colour: "blue" };
  if (skill.source === "community") return { label: "社区", colour: "purple" };
  return { label: "其他", colour: "grey" };
}

/** The counts over the whole list, whatever the search narrows. */
export function tabCounts(skills: readonly SkillListItem[]): Record<SkillTab, number> {
  const builtin = skills.filter(isBuiltinSkill).length;
  return { all: skills.length, builtin, other: skills.length - builtin };
}

export function visibleSkills(skills: readonly SkillListItem[], tab: SkillTab, search: string): SkillListItem[] {
  const needle = search.toLowerCase();
  return skills.filter((skill) => {
    if (tab === "builtin" && !isBuiltinSkill(skill)) return false;
    if (tab === "other" && isBuiltinSkill(skill)) return false;
    if (!needle) return true;
    return [skill.name, skill.description, skill.id, skill.category ?? ""].some((text) =>
      text.toLowerCase().includes(needle),
    );
  });
}

export function hasSavedValue(values: Record<string, unknown>, key: string): boolean {
  const value = values[key];
  return value !== undefined && value !== null && value !== "";
}

/** Every required field has a saved value: "配置" is drawn in the accent colour. */
export function configComplete(skill: SkillListItem): boolean {
  return skill.config_fields.every((field) => !field.required || hasSavedValue(skill.config_values, field.key));
}

export type SettingsForm = Record<string, string>;

function asText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** The saved values as text, then the defaults of the fields that have none. */
export function toSettingsForm(skill: SkillListItem): SettingsForm {
  const form: SettingsForm = {};
  for (const [key, value] of Object.entries(skill.config_values)) form[key] = asText(value);
  for (const field of skill.config_fields) {
    if (!(field.key in form) && field.default_value) form[field.key] = field.default_value;
  }
  return form;
}

/** A value the form shows as JSON text (a map, a list) read back, when the text still is one of that kind. */
function structured(text: string, saved: unknown): unknown {
  if (saved === null || typeof saved !== "object") return text;
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed !== null && typeof parsed === "object" && Array.isArray(parsed) === Array.isArray(saved)) return parsed;
  } catch {
    // Not JSON any more: sent as typed, for the back end to judge.
  }
  return text;
}

/**
 * What is sent: every value but the empty ones. A value left as it was shown
 * goes back as it was saved (a map stays a map, a number a number), so a save
 * without edits changes nothing; an edited one goes as typed, a map or list
 * read back from its JSON text.
 */
export function toConfig(form: SettingsForm, saved: Record<string, unknown>): Record<string, unknown> {
  const config: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(form)) {
    if (value === "") continue;
    const before = saved[key];
    if (before !== undefined && before !== null && value === asText(before)) config[key] = before;
    else config[key] = structured(value, before);
  }
  return config;
}

export type FieldControl = "select" | "password" | "toggle" | "number" | "text";

export function fieldControl(field: SkillConfigField): FieldControl {
  const known: FieldControl[] = ["select", "password", "toggle", "number"];
  return (known as string[]).includes(field.field_type) ? (field.field_type as FieldControl) : "text";
}
