import { agentEmojis } from "./agentDraft";

/** The sixteen agent icons as buttons; the current one is marked. */
export function EmojiPicker({ value, onChange }: { value: string; onChange: (emoji: string) => void }) {
  return (
    <div className="flex flex-wrap gap-1.5" role="group" aria-label="标识 Emoji">
      {agentEmojis.map((emoji) => (
        <button
          key={emoji}
          type="button"
          aria-pressed={emoji === value}
          onClick={() => onChange(emoji)}
          className={`flex h-9 w-9 items-center justify-center rounded-lg border text-lg transition-colors ${
            emoji === value
              ? "border-accent bg-accent/10"
              : "border-[var(--border-secondary)] hover:bg-[var(--bg-card-hover)]"
          }`}
        >
          {emoji}
        </button>
      ))}
    </div>
  );
}
