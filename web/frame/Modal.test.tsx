import { act } from "react";
import { describe, expect, test, vi } from "vitest";
import { freshRootPerTest } from "../testing/testRoot";
import { Modal, type ModalProps } from "./Modal";

const view = freshRootPerTest();

function show(props: Partial<ModalProps>) {
  const onClose = vi.fn();
  act(() =>
    view.root.render(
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
    const { onClose, backdrop, dialog, pressEscape } = show({
      closeOnOverlayClick: true,
      closeOnEsc: true,
      hideCloseButton: true,
    });
    act(() => dialog.click());
    expect(onClose).not.toHaveBeenCalled();
    act(() => backdrop.click());
    pressEscape();
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(dialog.querySelector('button[aria-label="关闭"]')).toBeNull();
  });

  test("draws nothing while closed", () => {
    act(() => view.root.render(<Modal isOpen={false} onClose={() => undefined} title="x" />));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});
