// The add-model and edit-model dialogs of the provider pane: their fields,
// checks and what confirming does to the working model list.

import { useState } from "react";
import { inputFromTags, offeredTags, restrictTags } from "./tags";
import { modelEntryError, providerApiType, toModelDraft } from "./providerDraft";
import type { AiModels } from "./useAiModels";

export type ModelDialogMode = { kind: "add" } | { kind: "edit"; index: number };

const FRESH = { id: "", name: "", tags: ["text"], error: null as string | null };

export function useModelDialogs(models: AiModels, customApiType: string) {
  const [mode, setMode] = useState<ModelDialogMode | null>(null);
  const [fields, setFields] = useState(FRESH);
  // A pane fill starts the dialogs afresh.
  const [fill, setFill] = useState(models.fill);
  if (fill !== models.fill) {
    setFill(models.fill);
    setFields(FRESH);
  }

  const custom = models.selected?.isCustom === true || !models.preset;
  const offered = offeredTags(models.preset, custom);

  const openAdd = () => {
    setFields((last) => ({ ...last, id: "", name: "", error: null }));
    setMode({ kind: "add" });
  };
  const openEdit = (index: number) => {
    const model = models.draft.models[index];
    if (!model) return;
    setFields({
      id: model.id,
      name: model.name || model.id,
      tags: restrictTags(model.managerTags, models.preset, custom, model.input),
      error: null,
    });
    setMode({ kind: "edit", index });
  };
  const close = () => {
    setMode(null);
    setFields(FRESH);
  };

  const confirm = () => {
    if (!mode) return;
    const list = models.draft.models;
    const error = modelEntryError(list, fields.id, mode.kind === "edit" ? mode.index : undefined);
    if (error) {
      setFields((last) => ({ ...last, error }));
      return;
    }
    const id = fields.id.trim();
    const name = fields.name.trim() || id;
    const tags = restrictTags(fields.tags, models.preset, custom);
    const apiType = providerApiType({
      key: models.selection,
      catalogue: models.catalogue,
      overview: models.overview,
      customApiType,
    });
    const next =
      mode.kind === "add"
        ? [...list, toModelDraft({ id, name, managerTags: tags, reasoning: false }, apiType)]
        : list.map((model, index) =>
            index === mode.index ? { ...model, id, name, managerTags: tags, input: inputFromTags(tags) } : model,
          );
    models.setDraft({ ...models.draft, models: next });
    close();
  };

  return {
    mode,
    fields,
    offered,
    setId: (id: string) => setFields((last) => ({ ...last, id, error: null })),
    setName: (name: string) =>
      setFields((last) => ({ ...last, name, error: mode?.kind === "edit" ? null : last.error })),
    setTags: (tags: string[]) => setFields((last) => ({ ...last, tags })),
    openAdd,
    openEdit,
    close,
    confirm,
  };
}

export type ModelDialogs = ReturnType<typeof useModelDialogs>;
