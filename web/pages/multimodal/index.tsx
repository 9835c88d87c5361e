// The multimodal page: the section column, the shown section, the banners and
// the footer with "刷新" and "保存多模态配置". Everything lasts for one visit.

import { Loader2, RefreshCw, Save } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import { Button } from "../../frame/Button";
import { Card } from "../../frame/ui/Card";
import { ConfirmDialog } from "../../frame/ui/ConfirmDialog";
import { Notice } from "../../frame/ui/Notice";
import { StateMessage } from "../../frame/ui/StateMessage";
import { GeneralSection } from "./GeneralSection";
import { MediaSection } from "./MediaSection";
import { RealtimeSection } from "./RealtimeSection";
import { SectionNav } from "./SectionNav";
import { SpeechSection } from "./SpeechSection";
import { type MultimodalState, useMultimodal } from "./useMultimodal";

function ShownSection({ state }: { state: MultimodalState }): ReactNode {
  switch (state.section) {
    case "general":
      return <GeneralSection state={state} />;
    case "tts":
      return <SpeechSection state={state} />;
    case "realtime":
      return <RealtimeSection state={state} />;
    default:
      return <MediaSection state={state} kind={state.section} />;
  }
}

// The footer's buttons keep the keyboard focus where it is, in the field being edited.
const keepFocus = (event: MouseEvent) => event.preventDefault();

export default function MultimodalPage() {
  const state = useMultimodal();
  if (state.loading) return <StateMessage state="loading" text="正在加载多模态配置..." />;

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-6 md:flex-row md:items-start">
      <SectionNav value={state.section} onChange={state.setSection} />
      <div className="min-w-0 flex-1 space-y-4">
        {state.draft && (
          <Card>
            <ShownSection state={state} />
          </Card>
        )}
        {/* Banners and buttons stay in view at the bottom while a long section scrolls. */}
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
      </div>
      <ConfirmDialog
        isOpen={state.leavePrompt !== null}
        title="放弃未保存的修改？"
        confirmLabel="放弃修改"
        cancelLabel="继续编辑"
        tone="danger"
        onConfirm={() => state.leavePrompt?.answer(true)}
        onCancel={() => state.leavePrompt?.answer(false)}
      >
        多模态配置还有未保存的修改，离开本页会丢弃这些修改。
      </ConfirmDialog>
    </div>
  );
}
