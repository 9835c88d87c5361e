// The custom provider dialogs: adding one (its fields outlive closing the
// dialog, until a provider has been added) and deleting one. Each dialog stays
// open, its button spinning, until the provider column shows the change, and
// shows its own failure.

import { useState } from "react";
import { invoke_command } from "../../lib/api";
import { useAction } from "../../lib/useAction";
import {
  type CustomError,
  type CustomProviderDraft,
  addModel,
  emptyCustomDraft,
  providerNameOf,
  toArgs,
  validate,
  withEnteredModel,
} from "./customProviderDraft";
import type { ProviderListItem } from "./providerList";
import type { AiModels } from "./useAiModels";

/** What the dialogs change on the page once their write has gone through. */
export type PageLink = Pick<AiModels, "catalogue" | "selection" | "select" | "reload">;

export function useCustomProvider() {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<CustomProviderDraft>(emptyCustomDraft);
  const [refused, setRefused] = useState<CustomError | null>(null);
  const [deleting, setDeleting] = useState<ProviderListItem | null>(null);

  const add = useAction(
    async (_page: PageLink, submitted: CustomProviderDraft) => {
      await invoke_command("save_provider", toArgs(submitted));
      return providerNameOf(submitted);
    },
    {
      failed: "添加失败: ",
      then: async (name, page) => {
        page.select(name);
        await page.reload();
        setDraft(emptyCustomDraft());
        setOpen(false);
      },
    },
  );

  const remove = useAction(
    (item: ProviderListItem, _page: PageLink) => invoke_command("delete_provider", { providerName: item.name }),
    {
      failed: "删除失败: ",
      then: async (_answer, item, page) => {
        if (page.selection === item.id && page.catalogue.length > 0) page.select(page.catalogue[0].id);
        await page.reload();
        setDeleting(null);
      },
    },
  );

  const error: CustomError | { field: "form"; text: string } | null =
    refused ?? (add.error ? { field: "form", text: add.error } : null);
  const clearError = () => {
    setRefused(null);
    add.clearOutcome();
  };

  const edit = (change: Partial<CustomProviderDraft>, clearsError = false) => {
    setDraft((last) => ({ ...last, ...change }));
    if (clearsError) clearError();
  };

  const enterModel = () => {
    const next = addModel(draft);
    if ("text" in next) {
      setRefused(next);
      return;
    }
    if (next !== draft) clearError();
    setDraft(next);
  };

  function confirm(page: PageLink): void {
    const submitted = withEnteredModel(draft);
    setDraft(submitted);
    const invalid = validate(submitted);
    setRefused(invalid);
    if (!invalid) void add.run(page, submitted);
  }

  function confirmDelete(page: PageLink): void {
    if (deleting?.isCustom) void remove.run(deleting, page);
  }

  return {
    open,
    draft,
    /** While the new provider waits for OpenClaw's validation: the line that says so. */
    progress: add.progress,
    error,
    deleting,
    /** A write of these dialogs runs: the page's other writes wait. */
    busy: add.busy || remove.busy,
    deleteError: remove.error,
    show: () => setOpen(true),
    /** "取消": the error goes, every field stays. */
    cancel: () => {
      setOpen(false);
      clearError();
    },
    /** The close control: the model entry goes too. */
    dismiss: () => {
      setOpen(false);
      clearError();
      setDraft((last) => ({ ...last, modelId: "", modelName: "", nextTags: ["text"] }));
    },
    edit,
    enterModel,
    removeModel: (index: number) =>
      setDraft((last) => ({ ...last, models: last.models.filter((_, i) => i !== index) })),
    confirm,
    askDelete: (item: ProviderListItem) => {
      remove.clearOutcome();
      setDeleting(item);
    },
    cancelDelete: () => {
      remove.clearOutcome();
      setDeleting(null);
    },
    confirmDelete,
  };
}

export type CustomProvider = ReturnType<typeof useCustomProvider>;
