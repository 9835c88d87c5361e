import { afterEach, expect, test, vi } from "vitest";
import { keepContentAboveBar } from "./barGrowth";

// The observers the bar set up, to be told of a resize as the browser would.
let observed: Array<{ targets: Element[]; tell: () => void }> = [];
class RecordingObserver {
  private readonly entry: { targets: Element[]; tell: () => void };
  constructor(callback: () => void) {
    this.entry = { targets: [], tell: callback };
    observed.push(this.entry);
  }
  observe(target: Element) {
    this.entry.targets.push(target);
  }
  unobserve() {}
  disconnect() {
    this.entry.targets = [];
  }
}

afterEach(() => {
  observed = [];
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

function pageWithBar() {
  const main = document.createElement("main");
  main.style.overflowY = "auto";
  const bar = document.createElement("div");
  main.append(bar);
  document.body.append(main);
  const size = { view: 600, bar: 60 };
  Object.defineProperty(main, "clientHeight", { get: () => size.view });
  Object.defineProperty(main, "scrollHeight", { get: () => 2000 });
  bar.getBoundingClientRect = () => ({ height: size.bar }) as DOMRect;
  main.scrollBy = vi.fn() as typeof main.scrollBy;
  return { main, bar, size };
}

test.each([
  ["the bar grows by a result", { bar: 140 }, 80],
  ["a banner above the page takes some of the view", { view: 520 }, 80],
  ["both at once", { view: 560, bar: 100 }, 80],
  ["the view grows", { view: 700 }, null],
  ["the bar shrinks", { bar: 40 }, null],
])("when %s, whatever stood above the bar still does", (_case, change, scrolled) => {
  vi.stubGlobal("ResizeObserver", RecordingObserver);
  const { main, bar, size } = pageWithBar();
  const stop = keepContentAboveBar(bar);
  expect(observed.flatMap((entry) => entry.targets)).toEqual(expect.arrayContaining([bar, main]));
  Object.assign(size, change);
  for (const entry of observed) entry.tell();
  if (scrolled === null) expect(main.scrollBy).not.toHaveBeenCalled();
  else expect(main.scrollBy).toHaveBeenCalledExactlyOnceWith({ top: scrolled });
  stop?.();
});
