// The hover hint of an icon-only button, drawn by the page instead of the web
// view's own tooltip (`title`): that one appears where the pointer rests even
// after a click opened a dialog there, over the dialog's first field. This one
// lies under any dialog and goes with the hover. Its button is `group relative`.

export function IconHint({ text, align = "right" }: { text: string; align?: "left" | "right" }) {
  return (
    <span
      aria-hidden="true"
      data-hint={text}
      className={`pointer-events-none absolute top-full z-20 mt-1.5 hidden whitespace-nowrap rounded-md border border-[var(--border-secondary)] bg-[var(--bg-card)] px-2 py-1 text-xs font-normal text-[var(--text-primary)] shadow-[var(--shadow-card-hover)] group-hover:block group-focus-visible:block ${
        align === "right" ? "right-0" : "left-0"
      }`}
    >
      {text}
    </span>
  );
}
