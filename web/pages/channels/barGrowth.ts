// The action bar stays at the foot of the view, over the form. When a result
// makes it taller it would grow over the field just edited (the token the
// save was about): the view scrolls on by what it grew, so whatever stood
// above the bar still does.

function scrollerOf(node: HTMLElement): HTMLElement | null {
  for (let parent = node.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && parent.scrollHeight > parent.clientHeight) return parent;
  }
  return document.scrollingElement instanceof HTMLElement ? document.scrollingElement : null;
}

/** A callback ref for the bar: from its first size on, each growth scrolls the view by as much. */
export function keepContentAboveBar(bar: HTMLElement | null): (() => void) | undefined {
  if (!bar || typeof ResizeObserver === "undefined") return undefined;
  let height = bar.getBoundingClientRect().height;
  const observer = new ResizeObserver(() => {
    const next = bar.getBoundingClientRect().height;
    const grown = next - height;
    height = next;
    if (grown > 0) scrollerOf(bar)?.scrollBy({ top: grown });
  });
  observer.observe(bar);
  return () => observer.disconnect();
}
