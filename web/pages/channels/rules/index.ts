// The rule editors of the catalogue's JSON fields.

export { JsonFieldEditor, type JsonFieldEditorProps, ruleMapEditorConfigs } from "./JsonFieldEditor";
export { DiscordGuildRulesEditor, TelegramGroupRulesEditor } from "./NestedRuleEditors";
export { RuleField } from "./RuleField";
export { RuleMapEditor, type RuleMapEditorProps } from "./RuleMapEditor";
export * from "./ruleMap";
