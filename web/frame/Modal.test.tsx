import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { Modal, type ModalProps } from "./Modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function show(props: Partial<ModalProps>) {
  const onClose = vi.fn();
  act(() =>
    root.render(
      <Modal isOpen onClose={onClose} title="标题" {...props}>
        <span>内容</span>
      </Modal>,
    ),
  );
  const dialog = document.querySelector('[role="dialog"]') as HTMLElement;
  const backdrop = dialog.parentElement as HTMLElement;
  const pressEscape = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
  return { onClose, dialog, backdrop, pressEscape };
}

describe("Modal", () => {
  test("by default neither the backdrop nor Escape closes it, only the close button", () => {
    const { onClose, backdrop, dialog, pressEscape } = show({});
    act(() => backdrop.click());
    pressEscape();
    expect(onClose).not.toHaveBeenCalled();
    act(() => (dialog.querySelector('button[aria-label="关闭"]') as HTMLElement).click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("with both options set the backdrop and Escape close it, clicks inside never do", () => {
    const { onClose, backdrop, dialog, pressEscape } = show({ closeOnOverlayClick: true, closeOnEsc: true, hideCloseButton: true });
    act(() => dialog.click());
    expect(onClose).not.toHaveBeenCalled();
    act(() => backdrop.click());
    pressEscape();
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(dialog.querySelector('button[aria-label="关闭"]')).toBeNull();
  });

  test("draws nothing while closed", () => {
    act(() => root.render(<Modal isOpen={false} onClose={() => undefined} title="x" />));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});
