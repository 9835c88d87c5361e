// The accounts of a channel as the page edits them.

/** Trimmed, lower-cased, white-space runs to "-", only a-z 0-9 _ - kept. */
export function normalizeAccountId(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9_-]/g, "");
}

/** "default" when free, else "account-N" with the smallest N from 2 that is free. */
export function nextFreeAccountId(ids: string[]): string {
  const taken = new Set(ids.map(normalizeAccountId));
  if (!taken.has("default")) return "default";
  let n = 2;
  while (taken.has(`account-${n}`)) n += 1;
  return `account-${n}`;
}
