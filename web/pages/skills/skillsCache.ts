// The list of the page's previous visit, shown at once while the back end
// builds the new one. It lives in localStorage, which any script of the web
// view can read, so it never holds a secret: settings named like keys,
// tokens, secrets and passwords, and the values of password fields, are left
// out. A cached list is for showing only; the page acts on a fresh one.

import { isSecretKey } from "../../lib/mask";
import type { SkillListItem } from "../../lib/types";

export const SKILLS_CACHE_KEY = "quenlow.skills.cache.v1";

// The back end mirrors settings ending in "Key" into the env file as secrets.
const isSecretName = (key: string) => isSecretKey(key) || key.endsWith("Key");

function withoutSecrets(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutSecrets);
  if (value === null || typeof value !== "object") return value;
  const kept: Record<string, unknown> = {};
  for (const [key, inner] of Object.entries(value)) if (!isSecretName(key)) kept[key] = withoutSecrets(inner);
  return kept;
}

export function cacheableSkill(skill: SkillListItem): SkillListItem {
  const passwords = new Set(skill.config_fields.filter((f) => f.field_type === "password").map((f) => f.key));
  const values: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(skill.config_values ?? {})) {
    if (!passwords.has(key) && !isSecretName(key)) values[key] = withoutSecrets(value);
  }
  return { ...skill, config_values: values };
}

export function readSkillsCache(): SkillListItem[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(SKILLS_CACHE_KEY) ?? "");
    if (!Array.isArray(parsed)) return [];
    // An entry an older page left in another shape is skipped, not drawn half.
    return parsed.filter(
      (skill): skill is SkillListItem =>
        typeof skill === "object" &&
        skill !== null &&
        typeof skill.id === "string" &&
        typeof skill.name === "string" &&
        Array.isArray(skill.config_fields),
    );
  } catch {
    return [];
  }
}

export function writeSkillsCache(skills: readonly SkillListItem[]): void {
  try {
    localStorage.setItem(SKILLS_CACHE_KEY, JSON.stringify(skills.map(cacheableSkill)));
  } catch {
    // A full or missing storage only costs the quick start of the next visit.
  }
}
