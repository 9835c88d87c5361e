/** A switch between a page's views, one tab each. */
export function Tabs<T extends string>({
  tabs,
  value,
  onChange,
}: {
  tabs: ReadonlyArray<{ id: T; label: string }>;
  value: T;
  onChange: (id: T) => void;
}) {
  return (
    <div className="inline-flex rounded-lg bg-[var(--bg-input)] p-1 dark:bg-[var(--bg-app)]" role="tablist">
      {tabs.map(({ id, label }) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={value === id}
          onClick={() => onChange(id)}
          className={`rounded-md px-3 py-1.5 text-sm transition-colors ${
            value === id
              ? "bg-[var(--bg-card)] font-medium text-[var(--text-primary)] shadow-[var(--shadow-card)] dark:bg-[var(--bg-elevated)]"
              : "text-[var(--text-secondary)] hover:text-[var(--text-primary)]"
          }`}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
