// The edits of one media section's route and of the generation lists: pure
// functions from the section (or list) before to the one after.

import { builtinPresetOf, builtinScriptArgs, type MediaKind, presetsOf } from "./builtinProviders";
import type { ModelOption } from "./modelOptions";
import { withTag } from "./modelOptions";
import {
  blankEntry,
  type DraftContext,
  defaultProviderEntry,
  defaultScriptEntry,
  type MediaRouteEntry,
  type MediaSectionDraft,
  UNDERSTANDING_TAG,
} from "./multimodalDraft";

export const CUSTOM_SCRIPT = "custom";
export const presetValue = (id: string) => `builtin:${id}`;

/** Swaps the entry with its neighbour above (-1) or below (+1). */
export function moveEntry<T>(list: readonly T[], index: number, delta: -1 | 1): T[] {
  const other = index + delta;
  if (other < 0 || other >= list.length) return [...list];
  const next = [...list];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

/** The section without the entry; an emptied section gets its default entry at once. */
export function removeEntry(
  kind: MediaKind,
  section: MediaSectionDraft,
  index: number,
  context: DraftContext,
): MediaSectionDraft {
  const models = section.models.filter((_, at) => at !== index);
  return { ...section, models: models.length > 0 ? models : [defaultProviderEntry(kind, context)] };
}

export function setEntryType(
  kind: MediaKind,
  entry: MediaRouteEntry,
  type: "cli" | "provider",
  context: DraftContext,
): MediaRouteEntry {
  if (type === "provider") return { ...entry, type };
  const preset = presetsOf(kind, context.presets)[0];
  return {
    ...entry,
    type,
    provider: "",
    model: "",
    command: preset ? preset.command : entry.command,
    argsText: preset ? builtinScriptArgs(preset.id).join("\n") : "{{MediaPath}}",
  };
}

export const entryModelValue = (entry: MediaRouteEntry) =>
  entry.provider && entry.model ? `${entry.provider}/${entry.model}` : "";

/** A chosen "<provider>/<model>" split at its first "/"; the empty choice changes nothing. */
export function chooseModel(entry: MediaRouteEntry, value: string): MediaRouteEntry {
  if (!value) return entry;
  const slash = value.indexOf("/");
  return { ...entry, provider: value.slice(0, slash), model: value.slice(slash + 1) };
}

/** The understanding models of the section, less those its other provider entries chose. */
export function modelChoices(
  kind: MediaKind,
  section: MediaSectionDraft,
  entry: MediaRouteEntry,
  options: readonly ModelOption[],
): ModelOption[] {
  const taken = new Set(
    section.models
      .filter((other) => other.id !== entry.id && other.type === "provider")
      .map(entryModelValue)
      .filter(Boolean),
  );
  return withTag(options, UNDERSTANDING_TAG[kind]).filter((option) => !taken.has(option.value));
}

export function scriptModeValue(kind: MediaKind, entry: MediaRouteEntry, context: DraftContext): string {
  const preset = builtinPresetOf(kind, entry.command, context.presets);
  return preset ? presetValue(preset.id) : CUSTOM_SCRIPT;
}

export function chooseScriptMode(entry: MediaRouteEntry, value: string, context: DraftContext): MediaRouteEntry {
  const preset = context.presets.find((item) => presetValue(item.id) === value);
  if (preset) return { ...entry, command: preset.command, argsText: builtinScriptArgs(preset.id).join("\n") };
  return { ...entry, command: "", argsText: "{{MediaPath}}" };
}

/** "添加下一顺位": the first understanding model no provider entry holds, else the first, else the default entry. */
export function addNextProvider(
  kind: MediaKind,
  section: MediaSectionDraft,
  options: readonly ModelOption[],
  context: DraftContext,
): MediaSectionDraft {
  const choices = withTag(options, UNDERSTANDING_TAG[kind]);
  const taken = new Set(section.models.filter((entry) => entry.type === "provider").map(entryModelValue));
  const choice = choices.find((option) => !taken.has(option.value)) ?? choices[0];
  const entry = choice
    ? blankEntry(context, { provider: choice.providerName, model: choice.modelId })
    : defaultProviderEntry(kind, context);
  return { ...section, models: [...section.models, entry] };
}

export function addScript(kind: MediaKind, section: MediaSectionDraft, context: DraftContext): MediaSectionDraft {
  return { ...section, models: [...section.models, defaultScriptEntry(kind, context)] };
}

// Generation lists: an empty list shows one empty row.

export const generationRows = (list: readonly string[]): string[] => (list.length > 0 ? [...list] : [""]);

export function setGenerationRow(list: readonly string[], index: number, value: string): string[] {
  const rows = generationRows(list);
  rows[index] = value;
  return rows;
}

export function addGenerationRow(list: readonly string[], choices: readonly ModelOption[]): string[] {
  if (list.length === 0) return ["", ""];
  const next = choices.find((choice) => !list.includes(choice.value)) ?? choices[0];
  return [...list, next?.value ?? ""];
}

export const removeGenerationRow = (list: readonly string[], index: number): string[] =>
  list.filter((_, at) => at !== index);

export const NOT_FOR_GENERATION = "（当前配置，不支持生成）";

/** A row's choices: the generation models less those of other rows; a stored other value listed as itself. */
export function generationChoices(
  list: readonly string[],
  index: number,
  choices: readonly ModelOption[],
): Array<{ value: string; label: string }> {
  const rows = generationRows(list);
  const value = rows[index];
  const others = new Set(rows.filter((_, at) => at !== index));
  const out: Array<{ value: string; label: string }> = [{ value: "", label: "请选择模型" }];
  if (value && !choices.some((choice) => choice.value === value)) {
    out.push({ value, label: `${value}${NOT_FOR_GENERATION}` });
  }
  for (const choice of choices) {
    if (!others.has(choice.value)) out.push({ value: choice.value, label: choice.label });
  }
  return out;
}
