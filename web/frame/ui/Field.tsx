// A form's field: its label, the control, a hint under it, and the error that
// replaces the hint while the value is refused. A control the browser finds
// invalid on submit (an empty required field) gets the field's own text
// instead of the browser's bubble, until it is typed in again.

import { type ReactNode, useEffect, useId, useRef, useState } from "react";
import { withCode } from "./CodeText";

/** The field's text for what the browser found wrong with a control's value. */
export function validityText(validity: ValidityState): string {
  if (validity.valueMissing) return "请填写此字段";
  if (validity.tooShort) return "内容太短";
  if (validity.tooLong) return "内容太长";
  if (validity.rangeUnderflow || validity.rangeOverflow) return "数值超出允许范围";
  return "请输入有效的值";
}

export function Field({
  label,
  hint,
  error,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  error?: string | null;
  /** The control; it gets the id that the label points at and the hint's or error's id. */
  children: (control: { id: string; describedBy: string | undefined; invalid: boolean }) => ReactNode;
}) {
  const id = useId();
  const noteId = `${id}-note`;
  const box = useRef<HTMLDivElement>(null);
  const [refused, setRefused] = useState<string | null>(null);
  useEffect(() => {
    const node = box.current;
    if (!node) return undefined;
    const onInvalid = (event: Event) => {
      event.preventDefault();
      const control = event.target as HTMLInputElement;
      setRefused(validityText(control.validity));
      // The first refused control of the form takes the focus, as the bubble would.
      if (!control.form || control.form.querySelector(":invalid") === control) control.focus();
    };
    const onInput = () => setRefused(null);
    // "invalid" does not bubble: it is caught on its way down.
    node.addEventListener("invalid", onInvalid, true);
    node.addEventListener("input", onInput, true);
    return () => {
      node.removeEventListener("invalid", onInvalid, true);
      node.removeEventListener("input", onInput, true);
    };
  }, []);
  const shownError = error || refused;
  const note = shownError || hint;
  return (
    <div className="space-y-1.5" ref={box}>
      <label htmlFor={id} className="block text-sm font-medium text-[var(--text-primary)]">
        {label}
      </label>
      {children({ id, describedBy: note ? noteId : undefined, invalid: Boolean(shownError) })}
      {note && (
        <p
          id={noteId}
          className={`text-xs ${shownError ? "text-red-600 dark:text-red-400" : "text-[var(--text-tertiary)]"}`}
          role={shownError ? "alert" : undefined}
        >
          {withCode(note)}
        </p>
      )}
    </div>
  );
}
