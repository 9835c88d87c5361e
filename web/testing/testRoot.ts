// A fresh React root in a container of the document for each test of the file
// that asks for one; unmounted and removed after each test. Ask for it after
// the file's own hooks, so that it is taken down before they undo their set-up.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  readonly root: Root;
  readonly container: HTMLDivElement;
}

export function freshRootPerTest(): TestRoot {
  const mounted = {} as { root: Root; container: HTMLDivElement };
  beforeEach(() => {
    mounted.container = document.createElement("div");
    document.body.appendChild(mounted.container);
    mounted.root = createRoot(mounted.container);
  });
  afterEach(() => {
    act(() => mounted.root.unmount());
    mounted.container.remove();
  });
  return mounted;
}
