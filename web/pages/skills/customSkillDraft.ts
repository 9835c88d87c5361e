// The custom skill installation dialog's form: where the skill comes from (an
// npm package or a local zip file or folder) and the source text, and what
// the dialog sends and shows for each kind.

import type { DialogOptions } from "../../lib/api";

export type SkillSourceType = "npm" | "local";

export interface CustomSkillDraft {
  sourceType: SkillSourceType;
  source: string;
}

export const emptyCustomSkillDraft: CustomSkillDraft = { sourceType: "npm", source: "" };

/** Choosing a kind starts its source afresh: a path is no package name. */
export function chooseSourceType(sourceType: SkillSourceType): CustomSkillDraft {
  return { sourceType, source: "" };
}

export const SOURCE_TYPES: Array<{ value: SkillSourceType; label: string }> = [
  { value: "npm", label: "npm 包" },
  { value: "local", label: "本地路径" },
];

export const SOURCE_TEXTS: Record<SkillSourceType, { label: string; placeholder: string; hint: string }> = {
  npm: {
    label: "npm 包名",
    placeholder: "@scope/package-name",
    hint: "输入 npm 包名，例如: @openclaw/voice-call, my-custom-skill",
  },
  local: {
    label: "本地路径 (zip 或文件夹)",
    placeholder: "C:\\path\\to\\skill 或 /path/to/skill.zip",
    hint: "输入 zip 文件或文件夹的完整路径",
  },
};

/** The arguments of install_custom_skill, none while the source is blank. */
export function toInstallArgs(draft: CustomSkillDraft): { source: string; sourceType: SkillSourceType } | null {
  const source = draft.source.trim();
  return source ? { source, sourceType: draft.sourceType } : null;
}

export type PickKind = "zip" | "folder";

export const PICK_TEXTS: Record<PickKind, { title: string; failed: string }> = {
  zip: { title: "选择 zip 技能包", failed: "选择 zip 技能包失败: " },
  folder: { title: "选择技能目录", failed: "选择技能目录失败: " },
};

/** The native picker's options, starting where the source text points. */
export function pickOptions(kind: PickKind, source: string): DialogOptions {
  return kind === "zip"
    ? {
        directory: false,
        multiple: false,
        defaultPath: source,
        filters: [{ name: "Skill Bundle", extensions: ["zip"] }],
      }
    : { directory: true, multiple: false, defaultPath: source };
}

/** The picker's answer as the new source text: one chosen path, else none (cancelled). */
export function pickedSource(picked: string | string[] | null): string | null {
  if (typeof picked === "string") return picked;
  if (Array.isArray(picked) && picked.length === 1) return picked[0];
  return null;
}
