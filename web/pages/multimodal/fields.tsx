// The page's small form pieces on the frame's kit: a whole-number field that
// checks itself as the page's rules say, and a labelled choice.

import type { ReactNode } from "react";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { Field } from "../../frame/ui/Field";
import { validateWholeNumber } from "./multimodalDraft";

export interface Choice {
  value: string;
  label: string;
}

/**
 * A whole number of at least 1 or blank. While it shows a message, each change
 * checks again; leaving it always checks it.
 */
export function NumberField({
  label,
  checkLabel,
  value,
  placeholder,
  hint,
  error,
  required = false,
  testId,
  onChange,
  onCheck,
}: {
  label: string;
  checkLabel: string;
  value: string;
  placeholder: string;
  hint?: ReactNode;
  error: string | undefined;
  required?: boolean;
  testId?: string;
  onChange: (value: string) => void;
  onCheck: (message: string | null) => void;
}) {
  return (
    <Field label={label} hint={hint} error={error}>
      {({ id, describedBy, invalid }) => (
        <Input
          id={id}
          aria-describedby={describedBy}
          aria-invalid={invalid}
          inputMode="numeric"
          placeholder={placeholder}
          value={value}
          data-testid={testId}
          onChange={(event) => {
            onChange(event.target.value);
            if (error) onCheck(validateWholeNumber(event.target.value, checkLabel, required));
          }}
          onBlur={(event) => onCheck(validateWholeNumber(event.target.value, checkLabel, required))}
        />
      )}
    </Field>
  );
}

/** A labelled native choice; a value that none of the choices holds is shown as itself. */
export function ChoiceField({
  label,
  value,
  choices,
  hint,
  disabled = false,
  onChange,
}: {
  label: string;
  value: string;
  choices: readonly Choice[];
  hint?: ReactNode;
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  const shown =
    value && !choices.some((choice) => choice.value === value) ? [...choices, { value, label: value }] : choices;
  return (
    <Field label={label} hint={hint}>
      {({ id, describedBy }) => (
        <Select
          id={id}
          aria-describedby={describedBy}
          className="w-full disabled:cursor-not-allowed disabled:opacity-50"
          value={value}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        >
          {shown.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </Select>
      )}
    </Field>
  );
}

/** A section's heading and the sentence under it. */
export function SectionHeading({
  title,
  text,
  hint,
  children,
}: {
  title: string;
  text: ReactNode;
  hint?: string;
  children?: ReactNode;
}) {
  return (
    <div className="mb-5 flex flex-wrap items-start justify-between gap-3">
      <div className="min-w-0">
        <h2 className="text-base font-semibold text-[var(--text-primary)]">{title}</h2>
        <p className="mt-1 text-xs leading-5 text-[var(--text-secondary)]">{text}</p>
        {hint && <p className="mt-0.5 text-xs leading-5 text-[var(--text-tertiary)]">{hint}</p>}
      </div>
      {children}
    </div>
  );
}

/** A quiet explanatory paragraph. */
export function Note({ children }: { children: ReactNode }) {
  return (
    <p className="rounded-lg bg-[var(--bg-input)] px-3 py-2 text-xs leading-5 text-[var(--text-secondary)] dark:bg-white/5">
      {children}
    </p>
  );
}
