/** A set of choices shown as chips; any number of them may be chosen. */
export function ChipGroup<T extends string>({
  options,
  value,
  onChange,
  label,
  disabled = false,
}: {
  options: ReadonlyArray<{ id: T; label: string }>;
  value: readonly T[];
  onChange: (value: T[]) => void;
  /** Names the group for assistive technology. */
  label: string;
  disabled?: boolean;
}) {
  const toggle = (id: T) => onChange(value.includes(id) ? value.filter((chosen) => chosen !== id) : [...value, id]);
  return (
    <div className="flex flex-wrap gap-2" role="group" aria-label={label}>
      {options.map((option) => {
        const chosen = value.includes(option.id);
        return (
          <button
            key={option.id}
            type="button"
            aria-pressed={chosen}
            disabled={disabled}
            onClick={() => toggle(option.id)}
            className={`rounded-full border px-3 py-1 text-xs transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${
              chosen
                ? "border-accent bg-accent/10 font-medium text-accent"
                : "border-[var(--border-primary)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)]"
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
