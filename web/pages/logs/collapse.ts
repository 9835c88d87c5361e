// Long log texts are shown cut, with a toggle to see them whole.

const MAX_LINES = 6;
const MAX_CHARS = 280;

export interface Collapsed {
  text: string;
  cut: boolean;
}

/** The first 6 lines, and of those the first 280 characters, trailing blanks removed. */
export function collapseText(text: string): Collapsed {
  const lines = text.split("\n");
  let shown = lines.length > MAX_LINES ? lines.slice(0, MAX_LINES).join("\n") : text;
  if (shown.length > MAX_CHARS) shown = shown.slice(0, MAX_CHARS).trimEnd();
  return { text: shown, cut: shown !== text };
}
