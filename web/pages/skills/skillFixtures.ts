// Skills and form fields as the back end lists them, for the page's tests.
import type { SkillConfigField, SkillListItem } from "../../lib/types";

export function skill(id: string, extra: Partial<SkillListItem> = {}): SkillListItem {
  return {
    id,
    name: id,
    description: "",
    icon: "🧩",
    source: "custom",
    version: null,
    author: null,
    package_name: null,
    clawhub_slug: null,
    install_mode: null,
    installed: true,
    enabled: false,
    config_fields: [],
    config_values: {},
    docs_url: null,
    category: null,
    ...extra,
  };
}

export function field(key: string, extra: Partial<SkillConfigField> = {}): SkillConfigField {
  return {
    key,
    label: key,
    field_type: "text",
    placeholder: null,
    options: null,
    required: false,
    default_value: null,
    help_text: null,
    ...extra,
  };
}
