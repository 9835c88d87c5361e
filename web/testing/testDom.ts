// What the page tests do to the document: let the answers and the renders they
// cause settle, find a button by its text, click it.
import { act } from "react";

/** Lets queued promise callbacks run, and the renders they cause, inside act(). */
export function flush(): Promise<void> {
  return act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

/** The document's button whose text is the label; fails with the document's text when there is none. */
export function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((node) => node.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}" in: ${document.body.textContent}`);
  return found;
}

export function click(label: string): void {
  act(() => button(label).click());
}
