// The renderer of one catalogue field: label, input by field type, help text.

import type { ChannelFieldDef, FormValues } from "./catalogue";

export interface ChannelFieldInputProps {
  channelType: string;
  field: ChannelFieldDef;
  values: FormValues;
  onChange: (key: string, text: string) => void;
  visiblePasswords: ReadonlySet<string>;
  onTogglePassword: (passwordKey: string) => void;
  passwordKey: string;
}

export function ChannelFieldInput(props: ChannelFieldInputProps) {
  const { field, values, onChange } = props;
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{field.label}</span>
      <input value={values[field.key] ?? ""} onChange={(event) => onChange(field.key, event.target.value)} />
    </label>
  );
}
