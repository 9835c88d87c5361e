// A text that names configuration keys, commands or files between backticks,
// the way the page texts and the back end's answers write them: each paired
// name is shown as code, in the size and colour of the text around it. A text
// with a lone backtick is shown as it is: which of its names is meant is not sure.

import type { ReactNode } from "react";

// Drawn a step toward the primary text from the colour around it: the thin
// monospace strokes on their tinted ground stay as legible as the words beside
// them, and a name in an error or a warning keeps its tone.
const CODE = [
  "rounded bg-black/[0.06] px-[0.3em] py-px font-mono text-[0.9em] break-words dark:bg-white/10",
  "text-[color:color-mix(in_srgb,currentColor_65%,var(--text-primary))]",
].join(" ");

export function CodeText({ text }: { text: string }) {
  const parts = text.split("`");
  if (parts.length % 2 === 0) return text;
  return parts.map((part, index) => {
    if (index % 2 === 0) return part;
    if (part === "") return "``";
    return (
      <code key={index} className={CODE}>
        {part}
      </code>
    );
  });
}

/** A node as shown by a kit piece: a text with its names as code, anything else as it is. */
export function withCode(node: ReactNode): ReactNode {
  return typeof node === "string" ? <CodeText text={node} /> : node;
}
