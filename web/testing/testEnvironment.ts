// What every page test's document needs of the browsers the page runs in and
// jsdom lacks.

// The terminal watches its size. Files share their workers (isolate: false),
// so a page whose module an earlier file loaded renders all the way down to it.
if (!("ResizeObserver" in globalThis)) {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
