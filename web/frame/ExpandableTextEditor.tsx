// A monospace text area that opens into a large dialog for longer texts. The
// dialog edits the same value; its "保存" waits for the page's save and stays
// open when the page answers that nothing was saved.

import { Loader2, Maximize2 } from "lucide-react";
import { useState } from "react";
import { Button } from "./Button";
import { Modal } from "./Modal";

export interface ExpandableTextEditorProps {
  value: string;
  onChange: (value: string) => void;
  onBlur?: () => void;
  /** Answers false when nothing was saved; the dialog then stays open. */
  onSave?: () => Promise<boolean> | boolean;
  disabled?: boolean;
  readOnly?: boolean;
  saving?: boolean;
  saveDisabled?: boolean;
  placeholder?: string;
  dialogTitle?: string;
  expandButtonTitle?: string;
  /** Added to the inline text area's classes. */
  textareaClassName?: string;
  /** Added to the dialog's text area's classes. */
  dialogTextareaClassName?: string;
}

const AREA =
  "w-full rounded-lg border border-[var(--border-primary)] bg-[var(--bg-input)] px-3 py-2 font-mono text-sm leading-6 text-[var(--text-primary)] placeholder:text-[var(--text-tertiary)] focus:border-accent focus:ring-2 focus:ring-accent/30 disabled:cursor-not-allowed disabled:opacity-60 read-only:bg-[var(--bg-elevated)]";

export function ExpandableTextEditor({
  value,
  onChange,
  onBlur,
  onSave,
  disabled = false,
  readOnly = false,
  saving = false,
  saveDisabled = false,
  placeholder,
  dialogTitle,
  expandButtonTitle = "编辑",
  textareaClassName = "",
  dialogTextareaClassName = "",
}: ExpandableTextEditorProps) {
  const [open, setOpen] = useState(false);

  const save = async () => {
    if (!onSave) return;
    if ((await onSave()) !== false) setOpen(false);
  };

  return (
    <div className="relative">
      <textarea
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onBlur={onBlur}
        disabled={disabled}
        readOnly={readOnly}
        placeholder={placeholder}
        className={`${AREA} min-h-[250px] resize-y pb-10 ${textareaClassName}`}
      />
      <button
        type="button"
        title={expandButtonTitle}
        aria-label={expandButtonTitle}
        disabled={disabled}
        onClick={() => setOpen(true)}
        className="absolute bottom-3 right-3 rounded-md border border-[var(--border-primary)] bg-[var(--bg-card)] p-1.5 text-[var(--text-secondary)] hover:text-accent disabled:cursor-not-allowed disabled:opacity-50"
      >
        <Maximize2 size={14} />
      </button>
      <Modal
        isOpen={open}
        onClose={() => setOpen(false)}
        title={dialogTitle}
        hideCloseButton
        panelClassName="w-[80vw]! max-w-none! h-[90vh]"
        contentClassName="flex flex-col"
        footer={
          <>
            <Button variant="secondary" disabled={saving} onClick={() => setOpen(false)}>
              关闭
            </Button>
            {onSave && (
              <Button disabled={saving || readOnly || saveDisabled} onClick={() => void save()}>
                {saving && <Loader2 size={15} className="animate-spin" />}
                {saving ? "保存中..." : "保存"}
              </Button>
            )}
          </>
        }
      >
        <textarea
          aria-label={dialogTitle}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          disabled={disabled}
          readOnly={readOnly}
          placeholder={placeholder}
          className={`${AREA} min-h-0 flex-1 resize-none ${dialogTextareaClassName}`}
        />
      </Modal>
    </div>
  );
}
