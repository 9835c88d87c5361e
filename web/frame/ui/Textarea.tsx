import { forwardRef, type TextareaHTMLAttributes } from "react";

/** The multi-line text field in the frame's input style. */
export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea(
  { className = "", rows = 4, ...rest },
  ref,
) {
  return (
    <textarea
      ref={ref}
      rows={rows}
      className={`w-full rounded-lg border border-[var(--border-primary)] bg-[var(--bg-input)] px-3 py-2 text-sm text-[var(--text-primary)] placeholder:text-[var(--text-tertiary)] focus:border-accent focus:ring-2 focus:ring-accent/30 aria-[invalid=true]:border-red-400 ${className}`}
      {...rest}
    />
  );
});
