// A skill's settings form, one row per field of its form description.

import { Eye, EyeOff, Loader2 } from "lucide-react";
import { type ReactNode, useState } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Select } from "../../frame/Select";
import { Switch } from "../../frame/ui/Switch";
import type { SkillConfigField } from "../../lib/types";
import { type SettingsForm, fieldControl } from "./skillList";

function FieldControl({
  id,
  field,
  value,
  onChange,
}: {
  id: string;
  field: SkillConfigField;
  value: string;
  onChange: (value: string) => void;
}) {
  const [shown, setShown] = useState(false);
  const placeholder = field.placeholder ?? undefined;
  switch (fieldControl(field)) {
    case "select":
      return (
        <Select id={id} className="w-full" value={value} onChange={(event) => onChange(event.target.value)}>
          <option value="">请选择...</option>
          {(field.options ?? []).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </Select>
      );
    case "password":
      return (
        <div className="relative">
          <Input
            id={id}
            type={shown ? "text" : "password"}
            className="pr-10"
            value={value}
            placeholder={placeholder}
            autoComplete="off"
            onChange={(event) => onChange(event.target.value)}
          />
          <button
            type="button"
            aria-label={shown ? "隐藏" : "显示"}
            className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-[var(--text-tertiary)] hover:text-[var(--text-primary)]"
            onClick={() => setShown((current) => !current)}
          >
            {shown ? <EyeOff size={16} /> : <Eye size={16} />}
          </button>
        </div>
      );
    case "toggle":
      return (
        <Switch
          checked={value === "true"}
          onChange={(checked) => onChange(checked ? "true" : "false")}
          label=""
          ariaLabel={field.label}
        />
      );
    case "number":
      return (
        <Input
          id={id}
          type="number"
          value={value}
          placeholder={placeholder}
          onChange={(event) => onChange(event.target.value)}
        />
      );
    default:
      return (
        <Input id={id} value={value} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
      );
  }
}

export function SkillSettingsDialog({
  name,
  fields,
  form,
  saving,
  outcome,
  onField,
  onClose,
  onSave,
}: {
  name: string;
  fields: SkillConfigField[];
  form: SettingsForm;
  saving: boolean;
  /** A failed save, beside the buttons; the form stays as typed. */
  outcome?: ReactNode;
  onField: (key: string, value: string) => void;
  onClose: () => void;
  onSave: () => void;
}) {
  return (
    <Modal
      isOpen
      onClose={onClose}
      title={`配置 ${name}`}
      panelClassName="max-w-[32rem]"
      footer={
        <>
          {outcome}
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button disabled={saving} onClick={onSave}>
            {saving && <Loader2 size={15} className="animate-spin" />}
            保存配置
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        {fields.map((field) => {
          const id = `skill-field-${field.key}`;
          return (
            <div key={field.key} className="space-y-1.5">
              <label htmlFor={id} className="block text-sm font-medium text-[var(--text-primary)]">
                {field.label}
                {field.required && <span className="ml-0.5 text-red-500">*</span>}
              </label>
              <FieldControl
                id={id}
                field={field}
                value={form[field.key] ?? ""}
                onChange={(v) => onField(field.key, v)}
              />
              {field.help_text && <p className="text-xs text-[var(--text-tertiary)]">{field.help_text}</p>}
            </div>
          );
        })}
      </div>
    </Modal>
  );
}
