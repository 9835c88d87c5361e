// The custom provider dialogs: adding one (its fields outlive closing the
// dialog, until a provider has been added) and deleting one.

import { useState } from "react";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import {
  type CustomError,
  type CustomProviderDraft,
  addModel,
  emptyCustomDraft,
  providerNameOf,
  toArgs,
  validate,
} from "./customProviderDraft";
import type { ProviderListItem } from "./providerList";
import type { AiModels } from "./useAiModels";

export function useCustomProvider() {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<CustomProviderDraft>(emptyCustomDraft);
  const [error, setError] = useState<CustomError | { field: "form"; text: string } | null>(null);
  const [deleting, setDeleting] = useState<ProviderListItem | null>(null);

  const edit = (change: Partial<CustomProviderDraft>, clearsError = false) => {
    setDraft((last) => ({ ...last, ...change }));
    if (clearsError) setError(null);
  };

  const enterModel = () => {
    const next = addModel(draft);
    if ("text" in next) {
      setError(next);
      return;
    }
    if (next !== draft) setError(null);
    setDraft(next);
  };

  async function confirm(models: AiModels): Promise<void> {
    const refused = validate(draft);
    if (refused) {
      setError(refused);
      return;
    }
    await models.withBusy(async () => {
      setError(null);
      try {
        await invoke_command("save_provider", toArgs(draft));
      } catch (failure) {
        setError({ field: "form", text: `添加失败: ${errorText(failure)}` });
        return;
      }
      models.reloadData();
      models.setSelection(providerNameOf(draft));
      setDraft(emptyCustomDraft());
      setOpen(false);
    });
  }

  async function confirmDelete(models: AiModels): Promise<void> {
    const item = deleting;
    if (!item?.isCustom) return;
    await models.withBusy(async () => {
      try {
        await invoke_command("delete_provider", { providerName: item.name });
      } catch (failure) {
        window.alert(`删除失败: ${errorText(failure)}`);
        return;
      }
      models.reloadData();
      if (models.selection === item.id && models.catalogue.length > 0) models.setSelection(models.catalogue[0].id);
      setDeleting(null);
    });
  }

  return {
    open,
    draft,
    error,
    deleting,
    show: () => setOpen(true),
    /** "取消": the error goes, every field stays. */
    cancel: () => {
      setOpen(false);
      setError(null);
    },
    /** The close control: the model entry goes too. */
    dismiss: () => {
      setOpen(false);
      setError(null);
      setDraft((last) => ({ ...last, modelId: "", modelName: "", nextTags: ["text"] }));
    },
    edit,
    enterModel,
    removeModel: (index: number) =>
      setDraft((last) => ({ ...last, models: last.models.filter((_, i) => i !== index) })),
    confirm,
    askDelete: setDeleting,
    cancelDelete: () => setDeleting(null),
    confirmDelete,
  };
}

export type CustomProvider = ReturnType<typeof useCustomProvider>;
