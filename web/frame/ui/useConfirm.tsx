// The question before a step that cannot be taken back, asked in the page's
// own dialog (never the web view's box, which titles itself with the page's
// address and labels its buttons in the system's language). `ask` answers
// whether the user confirmed; the page renders `dialog` once.

import { type ReactNode, useCallback, useState } from "react";
import { ConfirmDialog } from "./ConfirmDialog";

export interface Question {
  title: ReactNode;
  /** The question's text; line breaks are kept. */
  body?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: "primary" | "danger";
}

export interface Confirm {
  ask: (question: Question) => Promise<boolean>;
  dialog: ReactNode;
}

interface Open extends Question {
  answer: (yes: boolean) => void;
}

export function useConfirm(): Confirm {
  const [open, setOpen] = useState<Open | null>(null);
  const ask = useCallback(
    (question: Question) =>
      new Promise<boolean>((resolve) => {
        setOpen((last) => {
          // A question asked while another is open answers the first with no.
          last?.answer(false);
          return { ...question, answer: resolve };
        });
      }),
    [],
  );
  const close = (yes: boolean) => {
    open?.answer(yes);
    setOpen(null);
  };
  const dialog = (
    <ConfirmDialog
      isOpen={open !== null}
      title={open?.title ?? ""}
      confirmLabel={open?.confirmLabel}
      cancelLabel={open?.cancelLabel}
      tone={open?.tone ?? "danger"}
      onConfirm={() => close(true)}
      onCancel={() => close(false)}
    >
      {open?.body !== undefined && <div className="whitespace-pre-wrap break-all">{open.body}</div>}
    </ConfirmDialog>
  );
  return { ask, dialog };
}
