import { X } from "lucide-react";
import { type ReactNode, useEffect, useId, useRef } from "react";
import { createPortal } from "react-dom";

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  closeOnOverlayClick?: boolean;
  closeOnEsc?: boolean;
  hideCloseButton?: boolean;
  panelClassName?: string;
  contentClassName?: string;
}

export function Modal({
  isOpen,
  onClose,
  title,
  children,
  footer,
  closeOnOverlayClick = false,
  closeOnEsc = false,
  hideCloseButton = false,
  panelClassName = "",
  contentClassName = "",
}: ModalProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  // Keyboard users land in the dialog, not on the page behind it.
  useEffect(() => {
    if (isOpen) panel.current?.focus();
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen || !closeOnEsc) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, closeOnEsc, onClose]);

  if (!isOpen) return null;
  return createPortal(
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm"
      onClick={closeOnOverlayClick ? onClose : undefined}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        tabIndex={-1}
        className={`flex outline-none max-h-[90vh] w-full max-w-lg flex-col rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] shadow-[var(--shadow-card-hover)] ${panelClassName}`}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex shrink-0 items-center justify-between gap-4 border-b border-[var(--border-secondary)] px-5 py-4">
          <h2 id={titleId} className="text-base font-semibold text-[var(--text-primary)]">
            {title}
          </h2>
          {!hideCloseButton && (
            <button
              type="button"
              aria-label="关闭"
              className="rounded-md p-1 text-[var(--text-secondary)] hover:bg-[var(--bg-elevated)]"
              onClick={onClose}
            >
              <X size={18} />
            </button>
          )}
        </div>
        <div className={`min-h-0 flex-1 overflow-y-auto px-5 py-4 ${contentClassName}`}>{children}</div>
        {footer && (
          // The actions stay in view whatever the body holds: the body scrolls, and a notice beside them
          // (an element with a role) scrolls within its own height.
          <div className="flex shrink-0 justify-end gap-2 border-t border-[var(--border-secondary)] px-5 py-4 [&>[role]]:max-h-[30vh] [&>[role]]:overflow-y-auto">
            {footer}
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
