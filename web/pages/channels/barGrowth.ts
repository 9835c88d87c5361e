// The action bar stays at the foot of the view, over the form. When the room
// above it shrinks, it would cover the field just edited (the token the save
// was about): a result makes the bar taller, or a banner above the page (the
// release's refusal of the file) takes some of the view. The view then scrolls
// on by what was lost, so whatever stood above the bar still does.

function overflows(node: HTMLElement): boolean {
  const overflow = getComputedStyle(node).overflowY;
  return overflow === "auto" || overflow === "scroll";
}

/** The element the page scrolls in, whether or not it overflows yet. */
function areaOf(node: HTMLElement): HTMLElement | null {
  for (let parent = node.parentElement; parent; parent = parent.parentElement) if (overflows(parent)) return parent;
  return null;
}

function scrollerOf(node: HTMLElement): HTMLElement | null {
  for (let parent = node.parentElement; parent; parent = parent.parentElement) {
    if (overflows(parent) && parent.scrollHeight > parent.clientHeight) return parent;
  }
  return document.scrollingElement instanceof HTMLElement ? document.scrollingElement : null;
}

/** A callback ref for the bar: from its first size on, each loss of room above it scrolls the view by as much. */
export function keepContentAboveBar(bar: HTMLElement | null): (() => void) | undefined {
  if (!bar || typeof ResizeObserver === "undefined") return undefined;
  const area = areaOf(bar);
  const room = () => (area?.clientHeight ?? window.innerHeight) - bar.getBoundingClientRect().height;
  let last = room();
  const observer = new ResizeObserver(() => {
    const next = room();
    const lost = last - next;
    last = next;
    if (lost > 0) scrollerOf(bar)?.scrollBy({ top: lost });
  });
  observer.observe(bar);
  if (area) observer.observe(area);
  return () => observer.disconnect();
}

/**
 * Scrolls as little as brings `node` into view above the action bar (a line that appears under a card,
 * such as an install's step, would stand behind the bar at the page's foot).
 */
export function bringAboveBar(node: HTMLElement | null): void {
  const bar = document.querySelector<HTMLElement>('[data-testid="channel-action-bar"]');
  if (!node || !bar) return;
  const hidden = node.getBoundingClientRect().bottom + 12 - bar.getBoundingClientRect().top;
  if (hidden > 0) scrollerOf(bar)?.scrollBy({ top: hidden, behavior: "smooth" });
}
