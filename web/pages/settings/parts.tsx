// The small pieces every section of the settings page is made of.

import { Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { CodeText } from "../../frame/ui/CodeText";
import { Switch } from "../../frame/ui/Switch";

/** One setting: its title and text on the left, its control on the right. */
export function SettingRow({
  title,
  description,
  note,
  outcome,
  testId,
  children,
}: {
  title: string;
  description: string;
  note?: ReactNode;
  /** What the control's last write left (an Outcome), under the row's text. */
  outcome?: ReactNode;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex items-start justify-between gap-6 py-4" data-testid={testId}>
      <div className="min-w-0">
        <p className="text-sm font-medium text-[var(--text-primary)]">{title}</p>
        <p className="mt-1 text-xs leading-5 text-[var(--text-secondary)]">
          <CodeText text={description} />
        </p>
        {note}
        {outcome && <div className="mt-1.5 empty:hidden">{outcome}</div>}
      </div>
      <div className="shrink-0 pt-0.5">{children}</div>
    </div>
  );
}

/** A two-state switch drawn in the accent colour when on; a spinner beside it while its write runs. */
export function SettingSwitch({
  label,
  checked,
  onChange,
  busy = false,
  disabled = false,
}: {
  label: string;
  checked: boolean;
  onChange: () => void;
  busy?: boolean;
  disabled?: boolean;
}) {
  return (
    <span className="inline-flex items-center gap-2">
      {busy && <Loader2 size={14} className="animate-spin text-[var(--text-secondary)]" aria-hidden />}
      <Switch checked={checked} onChange={onChange} label="" ariaLabel={label} disabled={disabled || busy} />
    </span>
  );
}
