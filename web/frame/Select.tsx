import { forwardRef, type SelectHTMLAttributes } from "react";

/** The native select in the frame's input style. */
export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className = "", ...rest },
  ref,
) {
  return (
    <select
      ref={ref}
      className={`h-10 rounded-lg border border-[var(--border-primary)] bg-[var(--bg-input)] px-3 text-sm text-[var(--text-primary)] focus:border-accent focus:ring-2 focus:ring-accent/30 ${className}`}
      {...rest}
    />
  );
});
