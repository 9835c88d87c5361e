// The multimodal page: the section column, the shown section, the banners and
// the footer with "刷新" and "保存多模态配置". Everything lasts for one visit.

import type { ReactNode } from "react";
import { Card } from "../../frame/ui/Card";
import { StateMessage } from "../../frame/ui/StateMessage";
import { GeneralSection } from "./GeneralSection";
import { MediaSection } from "./MediaSection";
import { PageFooter } from "./PageFooter";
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
        <PageFooter state={state} />
      </div>
      {state.confirm.dialog}
    </div>
  );
}
