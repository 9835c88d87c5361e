// The pages' ids, in the sidebar's order. Kept apart from the page list, which
// loads the pages' code, so that what a page imports never leads back to it.

export const PAGE_IDS = [
  "dashboard",
  "logs",
  "ai",
  "multimodal",
  "agents",
  "channels",
  "skills",
  "cron",
  "memory",
  "security",
  "settings",
  "about",
] as const;

export type PageId = (typeof PAGE_IDS)[number];
