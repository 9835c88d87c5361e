import { Search } from "lucide-react";
import { useState } from "react";

/** A filter text that takes effect when the field is left or Enter is pressed. */
export function KeywordField({
  applied,
  onApply,
  placeholder,
}: {
  applied: string;
  onApply: (keyword: string) => void;
  placeholder: string;
}) {
  const [text, setText] = useState(applied);
  // A keyword applied from elsewhere (or cleared) replaces what the field holds.
  const [shownApplied, setShownApplied] = useState(applied);
  if (shownApplied !== applied) {
    setShownApplied(applied);
    setText(applied);
  }

  return (
    <label className="relative min-w-48 flex-1">
      <Search
        size={15}
        className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-[var(--text-tertiary)]"
      />
      <input
        type="text"
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(event) => setText(event.target.value)}
        onBlur={() => onApply(text)}
        onKeyDown={(event) => {
          if (event.key === "Enter") onApply(text);
        }}
        className="h-9 w-full rounded-lg border border-[var(--border-primary)] bg-[var(--bg-input)] pl-9 pr-3 text-sm text-[var(--text-primary)] placeholder:text-[var(--text-tertiary)] focus:border-accent focus:ring-2 focus:ring-accent/30"
      />
    </label>
  );
}
