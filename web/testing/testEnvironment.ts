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

// jsdom runs animation frames on the global setTimeout, which a file's fake
// timers replace: a frame asked for while they are in force and never run
// leaves jsdom waiting for that timer for good, and with the document shared
// between files no frame runs again in the worker (a page's slide-out would
// never end). Frames run on the real timers instead, at jsdom's sixty a second.
// (The files that run in Node have no window.)
if (typeof window !== "undefined") {
  const realSetTimeout = globalThis.setTimeout;
  const frames = new Map<number, FrameRequestCallback>();
  let lastFrame = 0;
  let pending = false;
  const runFrames = () => {
    pending = false;
    const due = [...frames];
    frames.clear();
    const now = performance.now();
    for (const [, callback] of due) callback(now);
  };
  window.requestAnimationFrame = (callback) => {
    frames.set(++lastFrame, callback);
    if (!pending) {
      pending = true;
      realSetTimeout(runFrames, 1000 / 60);
    }
    return lastFrame;
  };
  window.cancelAnimationFrame = (handle) => {
    frames.delete(handle);
  };
}
