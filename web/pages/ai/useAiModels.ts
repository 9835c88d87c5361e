// The AI models page's state: the catalogue and the stored configuration (the
// newest load wins: a load overtaken by a newer one is dropped), the selected
// provider and its pane draft, and the page's writes. Messages go to the web
// view's message box, as the rest of the page's questions do.

import { useEffect, useRef, useState } from "react";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { aiLog } from "../../lib/logStore";
import { MASK, maskError } from "../../lib/mask";
import type { AiConfigOverview, AiConnectionTestResult, ProviderPreset } from "../../lib/types";
import { useLoad } from "../../lib/useLoad";
import {
  type ModalityFilter,
  type PaneContext,
  type ProviderDraft,
  configuredOf,
  ollamaBaseUrl,
  ollamaModels,
  presetOf,
  providerApiType,
  resolvedName,
  sameDraft,
  testTarget,
  toArgs,
  toDraft,
  validate,
  visibleModels,
} from "./providerDraft";
import { type ProviderListItem, providerItems } from "./providerList";
import { failedResult, testStore, useTestStore } from "./testStore";

interface Loaded {
  catalogue: ProviderPreset[];
  overview: AiConfigOverview;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const EMPTY_DRAFT: ProviderDraft = { baseUrl: "", apiKey: "", models: [] };

/**
 * Logs a failure on the page's logger. The page knows the keys it shows and
 * sends; a failure text that repeats one (a provider echoing the key it
 * refused) has it masked, like every other secret, before the log store.
 */
function logFailure(message: string, error: unknown, knownKeys: readonly string[]): void {
  let logged = errorText(maskError(error));
  for (const key of knownKeys) if (key.length >= 4) logged = logged.split(key).join(MASK);
  aiLog.error(message, logged);
}

async function loadAiConfig(knownKeys: () => string[]): Promise<Loaded> {
  try {
    const [catalogue, overview] = await Promise.all([
      invoke_command("get_official_providers"),
      invoke_command("get_ai_config"),
    ]);
    return { catalogue, overview };
  } catch (error) {
    logFailure("加载 AI 配置失败", error, knownKeys());
    throw error;
  }
}

export function useAiModels({ customApiType }: { customApiType: string }) {
  const [selection, setSelection] = useState("ollama");
  const knownKeys = useRef<string[]>([]);
  // Each selection reads the catalogue and the configuration afresh.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the selection is when to read, not what
  const load = useLoad(() => loadAiConfig(() => knownKeys.current), [selection]);
  const data = load.data;
  const catalogue = data?.catalogue ?? [];
  const overview = data?.overview;

  // The default model set here shows at once; the next load brings it from the file.
  const [primarySet, setPrimarySet] = useState<{ basis: Loaded | undefined; value: string } | null>(null);
  const primary = primarySet && primarySet.basis === data ? primarySet.value : (overview?.primary_model ?? null);

  const ctx: PaneContext = { key: selection, catalogue, overview, customApiType };

  // A load's answer: a selection that names nothing known moves to the first provider.
  const [seen, setSeen] = useState<Loaded | undefined>(undefined);
  if (data !== seen) {
    setSeen(data);
    const known =
      data?.catalogue.some((preset) => same(preset.id, selection)) ||
      data?.overview.configured_providers.some((provider) => same(provider.name, selection));
    if (data && !known && data.catalogue.length > 0) setSelection(data.catalogue[0].id);
  }

  // The pane is filled afresh for each selection and each load; unsaved edits go.
  const [draft, setDraft] = useState<ProviderDraft>(EMPTY_DRAFT);
  const [baseline, setBaseline] = useState<ProviderDraft>(EMPTY_DRAFT);
  const [showKey, setShowKey] = useState(false);
  const [filledFor, setFilledFor] = useState<{ selection: string; data: Loaded | undefined }>({
    selection,
    data: undefined,
  });
  const [fillCount, setFillCount] = useState(0);
  if (data && (filledFor.selection !== selection || filledFor.data !== data)) {
    const filled = toDraft(ctx);
    setFilledFor({ selection, data });
    setDraft(filled);
    setBaseline(filled);
    setShowKey(false);
    setFillCount((count) => count + 1);
  }

  const [filter, setFilter] = useState<ModalityFilter>("all");
  const [busyCount, setBusyCount] = useState(0);
  const busy = busyCount > 0;
  const [syncing, setSyncing] = useState(false);
  const [defaultRunning, setDefaultRunning] = useState<string | null>(null);
  const defaultMark = useRef<string | null>(null);
  const tests = useTestStore();
  // The result of a test pressed in this showing of the page, which the page brings into view.
  const [justTested, setJustTested] = useState<AiConnectionTestResult | null>(null);
  const selectionNow = useRef(selection);
  useEffect(() => {
    selectionNow.current = selection;
  });

  useEffect(() => {
    const stored = (overview?.configured_providers ?? []).flatMap((provider) =>
      provider.api_key ? [provider.api_key] : [],
    );
    knownKeys.current = [...new Set([...stored, draft.apiKey.trim()].filter(Boolean))];
  });

  const items: ProviderListItem[] = providerItems(catalogue, overview, primary);
  const selected = items.find((item) => item.id === selection);
  const configured = configuredOf(ctx);
  const preset = presetOf(ctx);
  const hasKeyField = selected ? selected.isCustom || selected.official?.requires_api_key === true : false;
  const visible = visibleModels(draft.models, filter);
  const testRunning = tests.running(selection);
  const testResult = tests.result(selection);

  async function withBusy(work: () => Promise<void>): Promise<void> {
    setBusyCount((count) => count + 1);
    try {
      await work();
    } finally {
      setBusyCount((count) => count - 1);
    }
  }

  const select = (key: string) => setSelection(key);

  function syncKey(): void {
    const apiKey = draft.apiKey.trim();
    const providerName = resolvedName(ctx);
    if (!apiKey || !providerName) return;
    invoke_command("sync_provider_api_key_to_all_agents", {
      providerName,
      apiKey,
      baseUrl: draft.baseUrl === "" ? null : draft.baseUrl,
    }).catch((error: unknown) => logFailure("同步 API Key 失败", error, [apiKey, ...knownKeys.current]));
  }

  async function setDefault(modelId: string): Promise<void> {
    if (!selected) return;
    const reference = `${selected.id}/${modelId}`;
    defaultMark.current = reference;
    setDefaultRunning(reference);
    try {
      await invoke_command("set_primary_model", { modelId: reference });
      setPrimarySet({ basis: data, value: reference });
    } catch (error) {
      window.alert(`设置失败: ${errorText(error)}`);
    } finally {
      if (defaultMark.current === reference) {
        defaultMark.current = null;
        setDefaultRunning(null);
      }
    }
  }

  async function save(): Promise<void> {
    const plan = validate(ctx, draft, primary);
    if (plan.kind === "nothing") return;
    if (plan.kind === "refused") {
      window.alert(plan.text);
      return;
    }
    await withBusy(async () => {
      try {
        await invoke_command("save_provider", plan.args);
        if (plan.movePrimaryTo) await invoke_command("set_primary_model", { modelId: plan.movePrimaryTo });
      } catch (error) {
        window.alert(`保存失败: ${errorText(error)}`);
      }
      load.reload();
    });
  }

  async function clear(): Promise<void> {
    const providerName = resolvedName(ctx);
    if (!providerName || !configured) return;
    const shown = preset?.name ?? configured.name ?? selection;
    if (!window.confirm(`确认清空 ${shown} 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。`)) return;
    await withBusy(async () => {
      try {
        await invoke_command("delete_provider", { providerName });
        load.reload();
        const next = catalogue.find((entry) => entry.id !== selection) ?? catalogue[0];
        if (next) setSelection(next.id);
      } catch (error) {
        window.alert(`清空失败: ${errorText(error)}`);
      }
    });
  }

  async function syncOllama(): Promise<void> {
    setSyncing(true);
    try {
      const reply: unknown = await (await fetch(`${ollamaBaseUrl(draft.baseUrl)}/api/tags`)).json();
      const models = ollamaModels(reply);
      const ollama = catalogue.find((entry) => same(entry.id, "ollama"));
      if (!models || !ollama) return;
      await invoke_command("save_provider", {
        providerName: ollama.id,
        baseUrl: draft.baseUrl,
        apiKey: draft.apiKey === "" ? null : draft.apiKey,
        apiType: ollama.api_type,
        models,
      });
      load.reload();
      window.alert("模型列表已同步");
    } catch (error) {
      window.alert(`同步失败，请确保 Ollama 服务正在运行并可通过该地址访问: ${errorText(error)}`);
    } finally {
      setSyncing(false);
    }
  }

  /** Saves the pane as it stands (unless it is stored as shown), then sends one real request through the back end. */
  async function runTest(): Promise<void> {
    const key = selection;
    const model = testTarget(visible);
    if (!resolvedName(ctx) || !providerApiType(ctx)) return;
    const args = toArgs(ctx, draft);
    const finish = (result: AiConnectionTestResult) => {
      testStore.setResult(key, result);
      setJustTested(result);
    };
    if (args.models.length === 0) {
      finish(failedResult(key, model, "请先至少添加一个模型"));
      return;
    }
    // Marked from the start, so that a second press cannot save and test again meanwhile.
    testStore.setResult(key, undefined);
    testStore.setRunning(key, `${key}/${model}`);
    // A save that changes nothing would still be a write for OpenClaw to take up.
    const stored = configured !== undefined && sameDraft(draft, baseline);
    try {
      if (!stored) {
        try {
          await invoke_command("save_provider", args);
        } catch (error) {
          finish(failedResult(key, model, `保存全局模型配置失败: ${errorText(error)}`));
          return;
        }
        if (selectionNow.current === key) setBaseline(draft);
      }
      try {
        finish(await invoke_command("test_ai_model", { provider: key, model }));
      } catch (error) {
        finish(failedResult(key, model, errorText(error)));
      }
    } finally {
      testStore.setRunning(key, undefined);
    }
  }

  const canTest =
    !busy &&
    !testRunning &&
    draft.baseUrl.trim() !== "" &&
    (!hasKeyField || draft.apiKey.trim() !== "" || configured?.has_api_key === true);

  return {
    loading: data === undefined && load.loading,
    loadError: data === undefined ? load.error : null,
    reload: load.reload,
    catalogue,
    overview,
    primary,
    items,
    selected,
    selection,
    select,
    setSelection,
    configured,
    preset,
    hasKeyField,
    draft,
    setDraft,
    dirty: data !== undefined && !sameDraft(draft, baseline),
    /** Counts the pane fills: the model dialogs start afresh with each. */
    fillCount,
    showKey,
    setShowKey,
    filter,
    setFilter,
    visible,
    busy,
    withBusy,
    syncing,
    defaultRunning,
    testRunning,
    testResult,
    justTested,
    canTest,
    reloadData: load.reload,
    syncKey,
    setDefault,
    save,
    clear,
    syncOllama,
    runTest,
  };
}

export type AiModels = ReturnType<typeof useAiModels>;
