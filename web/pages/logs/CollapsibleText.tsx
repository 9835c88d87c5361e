import { collapseText } from "./collapse";

/** A log text cut to a few lines, with the toggle to show it whole. */
export function CollapsibleText({
  text,
  expanded,
  onToggle,
  show = (value) => value,
  className = "",
}: {
  text: string;
  expanded: boolean;
  onToggle: () => void;
  /** How the text is displayed (the raw view rewrites time stamps). */
  show?: (text: string) => string;
  className?: string;
}) {
  const collapsed = collapseText(text);
  return (
    <div className={`min-w-0 whitespace-pre-wrap break-words font-mono text-xs leading-5 ${className}`}>
      {expanded || !collapsed.cut ? show(text) : `${show(collapsed.text)}...`}
      {collapsed.cut && (
        <button
          type="button"
          title={expanded ? "收起日志全文" : "展开日志全文"}
          onClick={onToggle}
          className="ml-2 rounded px-1 font-sans text-xs font-medium text-accent hover:bg-accent/10"
        >
          {expanded ? "收起" : "展开"}
        </button>
      )}
    </div>
  );
}
