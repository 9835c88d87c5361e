// The lines of the last read or save and the two buttons under the shown section, docked at the bottom
// of the window while a long section scrolls.

import { Loader2, RefreshCw, Save } from "lucide-react";
import type { MouseEvent } from "react";
import { Button } from "../../frame/Button";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import type { MultimodalState } from "./useMultimodal";

// The buttons keep the keyboard focus where it is, in the field being edited.
const keepFocus = (event: MouseEvent) => event.preventDefault();

export function PageFooter({ state }: { state: MultimodalState }) {
  return (
    <div className="sticky -bottom-6 z-10 space-y-3 rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] p-3 shadow-[var(--shadow-card)]">
      {state.loadError && (
        <Notice tone="error" testId="multimodal-error">
          {state.loadError}
        </Notice>
      )}
      <Outcome
        of={state.save}
        testId={state.save.outcome?.tone === "error" ? "multimodal-error" : "multimodal-success"}
      />
      <div className="flex justify-end gap-3">
        <Button variant="secondary" disabled={state.save.busy} onMouseDown={keepFocus} onClick={state.refresh}>
          <RefreshCw size={15} />
          刷新
        </Button>
        <Button disabled={state.save.busy} onMouseDown={keepFocus} onClick={() => void state.save.run()}>
          {state.save.busy ? <Loader2 size={15} className="animate-spin" /> : <Save size={15} />}
          保存多模态配置
        </Button>
      </div>
    </div>
  );
}
