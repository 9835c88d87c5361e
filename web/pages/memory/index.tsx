// The memory page: the status card, the search, the dreaming summary and the
// workspace files, and the promotion; everything lasts for one visit.

import { PromotionCard, SearchCard } from "./ToolCards";
import { StatusCard } from "./StatusCard";
import { useMemoryPage } from "./useMemoryPage";
import { DreamingCard, WorkspaceFilesCard } from "./WorkspaceCards";

export default function MemoryPage() {
  const state = useMemoryPage();
  return (
    <div className="mx-auto max-w-6xl space-y-6">
      <StatusCard state={state} />
      <SearchCard state={state} />
      <DreamingCard state={state} />
      <WorkspaceFilesCard state={state} />
      <PromotionCard state={state} />
    </div>
  );
}
