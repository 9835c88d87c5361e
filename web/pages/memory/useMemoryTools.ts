// The tools that act on OpenClaw's memory index: the forced re-index, the
// search, and the promotion of candidates with the explanation of one. They
// run only while the page allows them (memory search on, plug-in sound); what
// each answers stays until the page is left.

import { useState } from "react";
import { BackendApi } from "../../lib/api";
import type { MemoryItem, MemoryPromotionExplanation } from "../../lib/types";
import { type Action, useAction } from "../../lib/useAction";
import {
  candidateSelector,
  diagnoseMemoryError,
  indexResultText,
  promotionCandidates,
  searchResults,
  summarizeMemoryStatus,
} from "./memoryStatus";
import type { StatusRead } from "./useMemoryStatus";

const diagnosed = (text: string) => diagnoseMemoryError(text);

export interface ToolsContext {
  operationsEnabled: boolean;
  reloadStatus: () => Promise<StatusRead | undefined>;
  reloadWorkspace: () => Promise<unknown>;
}

export interface ExplanationDialog {
  open: boolean;
  selector: string;
  /** The candidate had nothing to explain it by. */
  missing: boolean;
}

export function useMemoryTools({ operationsEnabled, reloadStatus, reloadWorkspace }: ToolsContext) {
  // The result tells what the refreshed status shows, so the refreshes belong to the run.
  const index = useAction(
    async () => {
      const answer = await BackendApi.indexMemory(undefined, true);
      const refreshed = await reloadStatus();
      await reloadWorkspace();
      return indexResultText(answer, summarizeMemoryStatus(refreshed?.status ?? null));
    },
    { done: (text) => text, failed: diagnosed },
  );
  const reindex = () => {
    if (operationsEnabled) void index.run();
  };

  const [query, setQuery] = useState("");
  // None until a search has answered in this visit.
  const [results, setResults] = useState<MemoryItem[] | null>(null);
  const search = useAction(
    async (trimmed: string) => searchResults(await BackendApi.searchMemory(trimmed, undefined, 8)),
    { failed: diagnosed, then: (found) => setResults(found) },
  );
  const runSearch = async () => {
    const trimmed = query.trim();
    if (!operationsEnabled || !trimmed || search.busy) return;
    if ((await search.run(trimmed)) === undefined) setResults([]);
  };

  const [candidates, setCandidates] = useState<MemoryItem[]>([]);
  const promote = (apply: boolean) => async () =>
    promotionCandidates(await BackendApi.promoteMemory(undefined, apply, 8, undefined, false));
  const preview = useAction(promote(false), {
    done: () => "已刷新提升候选",
    failed: diagnosed,
    then: (found) => setCandidates(found),
  });
  const apply = useAction(promote(true), {
    done: () => "已执行记忆提升",
    failed: diagnosed,
    then: async (found) => {
      setCandidates(found);
      await reloadStatus();
    },
  });
  // One line answers the two buttons: the one pressed last.
  const runPromotion = async (action: Action<[], MemoryItem[]>, other: Action<[], MemoryItem[]>) => {
    if (!operationsEnabled) return;
    other.clearOutcome();
    if ((await action.run()) === undefined) setCandidates([]);
  };

  const [dialog, setDialog] = useState<ExplanationDialog>({ open: false, selector: "", missing: false });
  const [explanation, setExplanation] = useState<MemoryPromotionExplanation | null>(null);
  // Its failure is shown as the gateway said it, undiagnosed.
  const explain = useAction((selector: string) => BackendApi.explainMemoryPromotion(selector, undefined, false), {
    then: (value) => setExplanation(value),
  });
  const openExplanation = (candidate: MemoryItem) => {
    if (!operationsEnabled) return;
    const { sent, shown } = candidateSelector(candidate);
    setExplanation(null);
    setDialog({ open: true, selector: sent ? shown : "", missing: !sent });
    if (sent) void explain.run(sent);
    else explain.clearOutcome();
  };

  return {
    index: { action: index, run: reindex },
    search: { query, setQuery, results, action: search, run: runSearch },
    promotion: {
      candidates,
      preview,
      apply,
      runPreview: () => runPromotion(preview, apply),
      runApply: () => runPromotion(apply, preview),
    },
    explanation: {
      dialog,
      value: explanation,
      action: explain,
      open: openExplanation,
      close: () => setDialog((last) => ({ ...last, open: false })),
    },
  };
}

export type MemoryToolsState = ReturnType<typeof useMemoryTools>;
