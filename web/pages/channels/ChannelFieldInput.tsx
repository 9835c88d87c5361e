// The renderer of one catalogue field: label, input by field type, help text.

import { Eye, EyeOff } from "lucide-react";
import { useId } from "react";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { CodeText } from "../../frame/ui/CodeText";
import { Field } from "../../frame/ui/Field";
import { Textarea } from "../../frame/ui/Textarea";
import type { ChannelFieldDef, FormValues } from "./catalogue";
import { JsonFieldEditor } from "./rules/JsonFieldEditor";

export interface ChannelFieldInputProps {
  channelType: string;
  field: ChannelFieldDef;
  values: FormValues;
  onChange: (key: string, text: string) => void;
  visiblePasswords: ReadonlySet<string>;
  onTogglePassword: (passwordKey: string) => void;
  passwordKey: string;
}

function FieldLabel({ field }: { field: ChannelFieldDef }) {
  return (
    <span className="font-semibold">
      {field.label}
      {field.required && <span className="ml-0.5 text-red-500">*</span>}
    </span>
  );
}

function Description({ id, text }: { id?: string; text?: string }) {
  if (!text) return null;
  return (
    <p id={id} className="text-xs text-[var(--text-tertiary)]">
      <CodeText text={text} />
    </p>
  );
}

export function ChannelFieldInput(props: ChannelFieldInputProps) {
  const { channelType, field, values, onChange } = props;
  const text = values[field.key] ?? "";
  const titleId = useId();
  const descriptionId = `${titleId}-note`;

  if (field.type === "json") {
    // Described under the editor, as every other field is under its control.
    return (
      <div
        role="group"
        aria-labelledby={titleId}
        aria-describedby={field.description ? descriptionId : undefined}
        className="space-y-1.5"
      >
        <p id={titleId} className="text-sm text-[var(--text-primary)]">
          <FieldLabel field={field} />
        </p>
        <div className="rounded-xl border border-[var(--border-secondary)] p-4">
          <JsonFieldEditor
            channelType={channelType}
            field={field}
            text={text}
            onChange={(next) => onChange(field.key, next)}
          />
        </div>
        <Description id={descriptionId} text={field.description} />
      </div>
    );
  }

  return (
    <Field label={<FieldLabel field={field} />} hint={field.description}>
      {({ id, describedBy }) => {
        const common = { id, "aria-describedby": describedBy, "aria-required": field.required || undefined };
        switch (field.type) {
          case "select":
            return <FieldSelect field={field} text={text} common={common} onChange={onChange} />;
          case "password":
            return <PasswordInput {...props} text={text} common={common} />;
          case "list":
            return (
              <Textarea
                {...common}
                rows={3}
                value={text}
                placeholder={field.placeholder}
                onChange={(event) => onChange(field.key, event.target.value)}
              />
            );
          default:
            return (
              <Input
                {...common}
                value={text}
                placeholder={field.placeholder}
                onChange={(event) => onChange(field.key, event.target.value)}
              />
            );
        }
      }}
    </Field>
  );
}

type CommonProps = { id: string; "aria-describedby": string | undefined; "aria-required": boolean | undefined };

function FieldSelect({
  field,
  text,
  common,
  onChange,
}: {
  field: ChannelFieldDef;
  text: string;
  common: CommonProps;
  onChange: (key: string, text: string) => void;
}) {
  const shown = text || field.defaultValue || "";
  const options = field.options ?? [];
  // A stored value the options do not name is shown as it is, not as the
  // first option: the save sends it unchanged.
  const unknown = shown !== "" && !options.some((option) => option.value === shown);
  return (
    <Select {...common} className="w-full" value={shown} onChange={(event) => onChange(field.key, event.target.value)}>
      {shown === "" && <option value="" />}
      {unknown && <option value={shown}>{shown}</option>}
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </Select>
  );
}

function PasswordInput({
  field,
  text,
  common,
  onChange,
  visiblePasswords,
  onTogglePassword,
  passwordKey,
}: ChannelFieldInputProps & { text: string; common: CommonProps }) {
  const shown = visiblePasswords.has(passwordKey);
  return (
    <div className="relative">
      <Input
        {...common}
        type={shown ? "text" : "password"}
        autoComplete="off"
        spellCheck={false}
        className="pr-10"
        value={text}
        placeholder={field.placeholder}
        onChange={(event) => onChange(field.key, event.target.value)}
      />
      <button
        type="button"
        aria-label={shown ? "隐藏密码" : "显示密码"}
        aria-pressed={shown}
        className="absolute inset-y-0 right-0 flex w-10 items-center justify-center rounded-r-lg text-[var(--text-tertiary)] hover:text-[var(--text-primary)]"
        onClick={() => onTogglePassword(passwordKey)}
      >
        {shown ? <EyeOff size={16} aria-hidden /> : <Eye size={16} aria-hidden />}
      </button>
    </div>
  );
}
