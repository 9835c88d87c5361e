// A question before a step that cannot be taken back. It closes only through
// its buttons; while the step runs both are held and the confirm button spins.

import { Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../Button";
import { Modal } from "../Modal";

export function ConfirmDialog({
  isOpen,
  title,
  children,
  confirmLabel = "确定",
  cancelLabel = "取消",
  tone = "primary",
  busy = false,
  error,
  onConfirm,
  onCancel,
}: {
  isOpen: boolean;
  title: ReactNode;
  children?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: "primary" | "danger";
  busy?: boolean;
  /** The failure of the confirmed step, shown above the buttons. */
  error?: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <Modal
      isOpen={isOpen}
      onClose={onCancel}
      title={title}
      hideCloseButton
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button variant={tone} disabled={busy} onClick={onConfirm}>
            {busy && <Loader2 size={15} className="animate-spin" />}
            {confirmLabel}
          </Button>
        </>
      }
    >
      <div className="space-y-3 text-sm leading-6 text-[var(--text-secondary)]">
        {children}
        {error && (
          <p className="break-all text-red-600 dark:text-red-400" role="alert">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
