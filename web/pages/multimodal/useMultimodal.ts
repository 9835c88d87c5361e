// The multimodal page's state: the three reads that make it, the edit copy,
// the field messages, and the save that sends the whole document back and
// reads everything again; its outcome stands beside the save button.

import { useCallback, useMemo, useState } from "react";
import { pickPath } from "../../frame/pickPath";
import { useConfirm } from "../../frame/ui/useConfirm";
import { useBeforeLeave } from "../../frame/useBeforeLeave";
import { BackendApi } from "../../lib/api";
import { type Outcome, useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import type { BuiltinProvider, MediaScriptPreset } from "./builtinProviders";
import {
  type TaggedProvider,
  type ModelOption,
  modelOptions,
  readConfiguredProviders,
  readPresets,
} from "./modelOptions";
import {
  type DraftContext,
  type FieldErrors,
  type MultimodalDraft,
  type SectionKey,
  sameDraft,
  sectionOfErrorKey,
  TTS_MODEL_WITHOUT_PROVIDER,
  toArgs,
  toDraft,
  validate,
} from "./multimodalDraft";

export const SAVED = "多模态配置已保存，运行中的网关会自动刷新。";
export const SAVED_BUT_NOT_RELOADED = "多模态配置已保存，但界面刷新失败，请手动点击“刷新”确认最新状态。";
export const FIX_FIELDS_FIRST = "请先修正表单中的错误项后再保存。";

interface Loaded {
  document: Record<string, unknown>;
  providers: TaggedProvider[];
  presets: MediaScriptPreset[];
}

interface Editing {
  loaded: Loaded;
  /** The draft as loaded, to tell whether the user changed anything. */
  initial: MultimodalDraft;
  draft: MultimodalDraft;
}

async function loadAll(): Promise<Loaded> {
  const [config, overview, catalog] = await Promise.all([
    BackendApi.getConfig(),
    BackendApi.getAIConfig(),
    BackendApi.getBuiltinMultimodalCatalog(),
  ]);
  const document = typeof config === "object" && config !== null && !Array.isArray(config) ? config : {};
  return { document, providers: readConfiguredProviders(overview), presets: readPresets(catalog) };
}

function editingOf(loaded: Loaded): Editing {
  const draft = toDraft(loaded.document, { providers: loaded.providers, presets: loaded.presets });
  return { loaded, initial: draft, draft };
}

export type GenerationView = "understanding" | "generation";

export function useMultimodal() {
  const load = useLoad(() => loadAll(), []);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [section, setSection] = useState<SectionKey>("general");
  const [views, setViews] = useState<Record<"image" | "video", GenerationView>>({
    image: "understanding",
    video: "understanding",
  });
  const [keyVisible, setKeyVisible] = useState<Record<BuiltinProvider, boolean>>({
    zhipu: false,
    mimo: false,
    qwen: false,
    doubao: false,
  });
  const confirm = useConfirm();

  // A new answer of the read replaces the edit copy and its field messages; a failed one keeps them.
  const [seen, setSeen] = useState<Loaded | undefined>(undefined);
  if (load.data !== seen) {
    setSeen(load.data);
    if (load.data) {
      setEditing(editingOf(load.data));
      setErrors({});
    }
  }

  const draft = editing?.draft;
  const providers = useMemo(() => editing?.loaded.providers ?? [], [editing?.loaded.providers]);
  const presets = useMemo(() => editing?.loaded.presets ?? [], [editing?.loaded.presets]);
  const options: ModelOption[] = useMemo(() => modelOptions(providers), [providers]);
  const context: DraftContext = useMemo(() => ({ providers, presets }), [providers, presets]);

  const update = useCallback((change: (draft: MultimodalDraft) => MultimodalDraft) => {
    setEditing((current) => current && { ...current, draft: change(current.draft) });
  }, []);

  /** Sets or clears one field's message. */
  const setFieldError = useCallback((key: string, message: string | null) => {
    setErrors((current) => {
      if ((current[key] ?? null) === message) return current;
      const next = { ...current };
      if (message) next[key] = message;
      else delete next[key];
      return next;
    });
  }, []);

  const save = useAction(
    async (): Promise<Outcome | undefined> => {
      if (!editing) return undefined;
      const found = validate(editing.draft, editing.loaded.presets);
      const keys = Object.keys(found);
      if (keys.length > 0) {
        setErrors(found);
        const shown = sectionOfErrorKey(keys[0], editing.draft, editing.loaded.presets);
        if (shown) setSection(shown);
        // The first refused field may lie below the fold of the section just shown.
        requestAnimationFrame(() =>
          document.querySelector('[aria-invalid="true"]')?.scrollIntoView?.({ block: "center", behavior: "smooth" }),
        );
        return { tone: "error", text: FIX_FIELDS_FIRST };
      }
      if (editing.draft.ttsModel.trim() && !editing.draft.ttsProvider.trim()) {
        return { tone: "error", text: TTS_MODEL_WITHOUT_PROVIDER };
      }
      await BackendApi.saveConfig(toArgs(editing.loaded.document, editing.draft, editing.loaded.presets));
      return (await load.reload()) ? { tone: "success", text: SAVED } : { tone: "error", text: SAVED_BUT_NOT_RELOADED };
    },
    { done: (said) => said, failed: "保存失败：" },
  );

  // A failed read is said until the next read or save; a save's own line (its
  // refusal, or a reload after it that failed) says more than the read's failure.
  const loadError =
    load.error && save.outcome?.tone !== "error" && !save.busy ? `加载多模态配置失败：${load.error}` : null;

  const pickScript = useAction(
    async (_entryId: string, current: string): Promise<string | null> => {
      const picked = await pickPath({ directory: false, multiple: false, defaultPath: current.trim() || undefined });
      return typeof picked === "string" && picked.trim() ? picked : null;
    },
    { failed: "选择脚本文件失败：" },
  );

  const refresh = () => {
    if (save.outcome?.tone === "error") save.clearOutcome();
    pickScript.clearOutcome();
    setErrors({});
    void load.reload();
  };

  // Leaving with unsaved edits asks first, in the page's own dialog.
  const dirty = editing !== null && !sameDraft(editing.draft, editing.initial);
  useBeforeLeave(
    dirty
      ? () =>
          confirm.ask({
            title: "放弃未保存的修改？",
            body: "多模态配置还有未保存的修改，离开本页会丢弃这些修改。",
            confirmLabel: "放弃修改",
            cancelLabel: "继续编辑",
          })
      : null,
  );

  return {
    /** The whole page waits while a read runs, except the one that follows a save. */
    loading: load.loading && !save.busy,
    draft,
    context,
    options,
    providers,
    presets,
    errors,
    loadError,
    save,
    section,
    setSection,
    views,
    setView: (kind: "image" | "video", view: GenerationView) => setViews((current) => ({ ...current, [kind]: view })),
    keyVisible,
    toggleKey: (provider: BuiltinProvider) =>
      setKeyVisible((current) => ({ ...current, [provider]: !current[provider] })),
    update,
    setFieldError,
    refresh,
    pickScript,
    confirm,
  };
}

export type MultimodalState = ReturnType<typeof useMultimodal>;
