// The multimodal page's state: the three reads that make it, the edit copy,
// the field messages and banners, and the save that sends the whole document
// back and reads everything again.

import { useCallback, useMemo, useRef, useState } from "react";
import { pickPath } from "../../frame/pickPath";
import { useBeforeLeave } from "../../frame/useBeforeLeave";
import { BackendApi } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { useAction } from "../../lib/useAction";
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

export interface LeavePrompt {
  answer: (leave: boolean) => void;
}

export function useMultimodal() {
  const load = useLoad(() => loadAll(), []);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [errorBanner, setErrorBanner] = useState<string | null>(null);
  const [successBanner, setSuccessBanner] = useState<string | null>(null);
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
  const [leavePrompt, setLeavePrompt] = useState<LeavePrompt | null>(null);

  // A new answer of the read replaces the edit copy; a failed one says so and keeps it.
  const [seen, setSeen] = useState<{ data: Loaded | undefined; error: string | null }>({
    data: undefined,
    error: null,
  });
  if (load.data !== seen.data || load.error !== seen.error) {
    setSeen({ data: load.data, error: load.error });
    if (load.data !== seen.data && load.data) setEditing(editingOf(load.data));
    if (load.error && load.error !== seen.error) setErrorBanner(`加载多模态配置失败：${load.error}`);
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

  const refresh = () => {
    setErrorBanner(null);
    setErrors({});
    setSeen((current) => ({ ...current, error: null }));
    load.reload();
  };

  const save = useAction(async () => {
    if (!editing) return;
    // An earlier "saved" beside this attempt's refusal would read as if this one had been saved.
    setSuccessBanner(null);
    const found = validate(editing.draft, editing.loaded.presets);
    const keys = Object.keys(found);
    if (keys.length > 0) {
      setErrors(found);
      const shown = sectionOfErrorKey(keys[0], editing.draft, editing.loaded.presets);
      if (shown) setSection(shown);
      setErrorBanner(FIX_FIELDS_FIRST);
      // The first refused field may lie below the fold of the section just shown.
      requestAnimationFrame(() =>
        document.querySelector('[aria-invalid="true"]')?.scrollIntoView?.({ block: "center", behavior: "smooth" }),
      );
      return;
    }
    if (editing.draft.ttsModel.trim() && !editing.draft.ttsProvider.trim()) {
      setErrorBanner(TTS_MODEL_WITHOUT_PROVIDER);
      return;
    }
    setErrorBanner(null);
    try {
      await BackendApi.saveConfig(toArgs(editing.loaded.document, editing.draft, editing.loaded.presets));
    } catch (failure) {
      setErrorBanner(`保存失败：${errorText(failure)}`);
      return;
    }
    try {
      setEditing(editingOf(await loadAll()));
      setErrors({});
      setSuccessBanner(SAVED);
    } catch {
      setErrorBanner(SAVED_BUT_NOT_RELOADED);
    }
  });

  const pickScript = async (current: string): Promise<string | null> => {
    try {
      const picked = await pickPath({ directory: false, multiple: false, defaultPath: current.trim() || undefined });
      return typeof picked === "string" && picked.trim() ? picked : null;
    } catch (failure) {
      setErrorBanner(`选择脚本文件失败：${errorText(failure)}`);
      return null;
    }
  };

  // Leaving with unsaved edits asks first; the answer comes from the page's dialog.
  const dirty = editing !== null && !sameDraft(editing.draft, editing.initial);
  const pending = useRef<((leave: boolean) => void) | null>(null);
  useBeforeLeave(
    dirty
      ? () =>
          new Promise<boolean>((resolve) => {
            pending.current?.(false);
            const answer = (leave: boolean) => {
              pending.current = null;
              setLeavePrompt(null);
              resolve(leave);
            };
            pending.current = answer;
            setLeavePrompt({ answer });
          })
      : null,
  );

  return {
    /** The whole page waits while a read it asked for with the spinner runs. */
    loading: load.loading,
    draft,
    context,
    options,
    providers,
    presets,
    errors,
    errorBanner,
    successBanner,
    saving: save.busy,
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
    save: () => void save.run(),
    pickScript,
    leavePrompt,
  };
}

export type MultimodalState = ReturnType<typeof useMultimodal>;
