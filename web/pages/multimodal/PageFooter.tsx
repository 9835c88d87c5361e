// The banners and the two buttons under the shown section, docked at the bottom
// of the window while a long section scrolls.

import { Loader2, RefreshCw, Save } from "lucide-react";
import type { MouseEvent } from "react";
import { Button } from "../../frame/Button";
import { Notice } from "../../frame/ui/Notice";
import type { MultimodalState } from "./useMultimodal";

// The buttons keep the keyboard focus where it is, in the field being edited.
const keepFocus = (event: MouseEvent) => event.preventDefault();

export function PageFooter({ state }: { state: MultimodalState }) {
  return (
    <div className="sticky -bottom-6 z-10 space-y-3 rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] p-3 shadow-[var(--shadow-card)]">
      {state.errorBanner && (
        <Notice tone="error" testId="multimodal-error">
          {state.errorBanner}
        </Notice>
      )}
      {state.successBanner && (
        <div
          role="status"
          data-testid="multimodal-success"
          className="rounded-lg border border-green-200 bg-green-50 px-3 py-2 text-sm text-green-700 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-300"
        >
          {state.successBanner}
        </div>
      )}
      <div className="flex justify-end gap-3">
        <Button variant="secondary" disabled={state.saving} onMouseDown={keepFocus} onClick={state.refresh}>
          <RefreshCw size={15} />
          刷新
        </Button>
        <Button disabled={state.saving} onMouseDown={keepFocus} onClick={state.save}>
          {state.saving ? <Loader2 size={15} className="animate-spin" /> : <Save size={15} />}
          保存多模态配置
        </Button>
      </div>
    </div>
  );
}
