// One setting of a rule entry (tristate drop-down, list or text input) and the
// entry's key input.

import { useState } from "react";
import { Input } from "../../../frame/Input";
import { Select } from "../../../frame/Select";
import { CodeText } from "../../../frame/ui/CodeText";
import { Field } from "../../../frame/ui/Field";
import {
  canRenameRule,
  type RuleMap,
  type RuleObject,
  type RuleSetting,
  ruleSettingText,
  ruleSettingValue,
} from "./ruleMap";

export interface RuleFieldProps {
  setting: RuleSetting;
  rule: RuleObject;
  /** The setting's new text; the editor stores what it converts to. */
  onChange: (text: string) => void;
}

// The stored text that a typed text stands for; a text that stands for the
// stored value is kept as typed, so a trailing comma or blank survives.
function storedForm(setting: RuleSetting, text: string): string {
  const value = ruleSettingValue(setting, text);
  return value === undefined ? "" : ruleSettingText({ [setting.key]: value }, setting);
}

export function RuleField({ setting, rule, onChange }: RuleFieldProps) {
  const stored = ruleSettingText(rule, setting);
  const [typed, setTyped] = useState(stored);
  // What was typed while it still stands for the stored value, else the stored value.
  const shown = storedForm(setting, typed) === stored ? typed : stored;

  return (
    <Field label={setting.label} hint={setting.description}>
      {({ id, describedBy }) =>
        setting.kind === "tristate" ? (
          <Select
            id={id}
            aria-describedby={describedBy}
            className="w-full"
            value={stored}
            onChange={(event) => onChange(event.target.value)}
          >
            <option value="">继承默认</option>
            <option value="true">是</option>
            <option value="false">否</option>
          </Select>
        ) : (
          <Input
            id={id}
            aria-describedby={describedBy}
            value={shown}
            placeholder={setting.placeholder}
            onChange={(event) => {
              setTyped(event.target.value);
              onChange(event.target.value);
            }}
          />
        )
      }
    </Field>
  );
}

export interface RuleKeyInputProps {
  map: RuleMap;
  ruleKey: string;
  label: string;
  placeholder: string;
  onRename: (typed: string) => void;
}

/** The entry's key: a typed key that is empty, its own or another entry's is ignored and the input keeps the key. */
export function RuleKeyInput({ map, ruleKey, label, placeholder, onRename }: RuleKeyInputProps) {
  return (
    <Field label={<CodeText text={label} />}>
      {({ id }) => (
        <Input
          id={id}
          value={ruleKey}
          placeholder={placeholder}
          onChange={(event) => {
            if (canRenameRule(map, ruleKey, event.target.value)) onRename(event.target.value);
          }}
        />
      )}
    </Field>
  );
}
