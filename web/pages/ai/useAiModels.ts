// The AI models page's state: the catalogue and the stored configuration (read
// afresh for each selection), the selected provider and its pane draft, and the
// page's writes, each leaving its outcome beside the control that asked.

import { useEffect, useRef, useState } from "react";
import { useConfirm } from "../../frame/ui/useConfirm";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { aiLog } from "../../lib/logStore";
import { MASK, maskError } from "../../lib/mask";
import type { AiConfigOverview, AiConnectionTestResult, ConfiguredProvider, ProviderPreset } from "../../lib/types";
import { type Action, useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { connectionChecks, failedResult, useConnectionChecks } from "./connectionChecks";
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
import { type ProviderListItem, openingProvider, providerItems } from "./providerList";

interface Loaded {
  catalogue: ProviderPreset[];
  overview: AiConfigOverview;
}

/** What a pane fill was made from: a new one of these starts the pane (and its dialogs) afresh. */
export interface Fill {
  selection: string;
  catalogue: ProviderPreset[];
  providers: ConfiguredProvider[];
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

export function useAiModels({ customApiType, otherBusy }: { customApiType: string; otherBusy: boolean }) {
  const [selection, setSelection] = useState("ollama");
  const knownKeys = useRef<string[]>([]);
  // Each selection reads the catalogue and the configuration afresh.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the selection is when to read, not what
  const load = useLoad(() => loadAiConfig(() => knownKeys.current), [selection]);
  const data = load.data;
  const catalogue = data?.catalogue ?? [];
  const overview = data?.overview;
  const primary = overview?.primary_model ?? null;
  const confirm = useConfirm();

  const ctx: PaneContext = { key: selection, catalogue, overview, customApiType };

  // A load's answer: a selection that names nothing known moves to the first provider.
  // The first answer opens the page on the provider the user works with, unless
  // they chose one while it loaded.
  const [seen, setSeen] = useState<Loaded | undefined>(undefined);
  const [opened, setOpened] = useState(false);
  const opening =
    data && !opened ? openingProvider(providerItems(data.catalogue, data.overview, data.overview.primary_model)) : null;
  if (data && !opened) setOpened(true);
  if (opening && opening !== selection) {
    setSelection(opening);
  } else if (data !== seen) {
    setSeen(data);
    const known =
      data?.catalogue.some((preset) => same(preset.id, selection)) ||
      data?.overview.configured_providers.some((provider) => same(provider.name, selection));
    if (data && !known && data.catalogue.length > 0) setSelection(data.catalogue[0].id);
  }

  // The pane is filled afresh for each selection and each load; unsaved edits go.
  // A default model set on the page changes neither, so the edits stay then.
  const [draft, setDraft] = useState<ProviderDraft>(EMPTY_DRAFT);
  const [baseline, setBaseline] = useState({ selection, draft: EMPTY_DRAFT });
  const [showKey, setShowKey] = useState(false);
  const [fill, setFill] = useState<Fill | null>(null);
  if (
    data &&
    (fill?.selection !== selection ||
      fill.catalogue !== data.catalogue ||
      fill.providers !== data.overview.configured_providers)
  ) {
    const filled = toDraft(ctx);
    setFill({ selection, catalogue: data.catalogue, providers: data.overview.configured_providers });
    setDraft(filled);
    setBaseline({ selection, draft: filled });
    setShowKey(false);
  }

  const [filter, setFilter] = useState<ModalityFilter>("all");
  const checks = useConnectionChecks();
  // The result of a test pressed in this showing of the page, which the page brings into view.
  const [justTested, setJustTested] = useState<AiConnectionTestResult | null>(null);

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
  const testRunning = checks.running(selection);
  const testResult = checks.result(selection);

  // The default shows at once from the answer; the next load brings it from the file.
  const setDefault = useAction((reference: string) => invoke_command("set_primary_model", { modelId: reference }), {
    done: (answer) => answer,
    failed: "设置失败: ",
    then: (_answer, reference) =>
      load.set((last) => last && { ...last, overview: { ...last.overview, primary_model: reference } }),
  });

  // Each write is run for the provider shown (its key), whose pane shows the outcome.
  const save = useAction(
    async (_key: string) => {
      const plan = validate(ctx, draft, primary, !sameDraft(draft, baseline.draft));
      if (plan.kind !== "save") return plan;
      const saved = await invoke_command("save_provider", plan.args);
      if (plan.movePrimaryTo) await invoke_command("set_primary_model", { modelId: plan.movePrimaryTo });
      return { ...plan, saved };
    },
    {
      done: (plan) =>
        plan.kind === "refused" ? { tone: "error", text: plan.text } : plan.kind === "save" ? plan.saved : undefined,
      failed: "保存失败: ",
      then: (plan) => plan.kind === "save" && load.reload(),
    },
  );

  const clear = useAction((_key: string, providerName: string) => invoke_command("delete_provider", { providerName }), {
    failed: "清空失败: ",
    then: () => {
      const next = catalogue.find((entry) => entry.id !== selection) ?? catalogue[0];
      if (next) setSelection(next.id);
      return load.reload();
    },
  });

  async function askClear(): Promise<void> {
    const providerName = resolvedName(ctx);
    if (!providerName || !configured) return;
    const shown = preset?.name ?? configured.name ?? selection;
    const yes = await confirm.ask({
      title: "清空配置",
      body: `确认清空 ${shown} 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。`,
      confirmLabel: "清空",
      tone: "danger",
    });
    if (yes) await afresh(clear).run(selection, providerName);
  }

  const syncOllama = useAction(
    async () => {
      const reply: unknown = await (await fetch(`${ollamaBaseUrl(draft.baseUrl)}/api/tags`)).json();
      const models = ollamaModels(reply);
      const ollama = catalogue.find((entry) => same(entry.id, "ollama"));
      if (!models || !ollama) return false;
      await invoke_command("save_provider", {
        providerName: ollama.id,
        baseUrl: draft.baseUrl,
        apiKey: draft.apiKey === "" ? null : draft.apiKey,
        apiType: ollama.api_type,
        models,
      });
      return true;
    },
    {
      done: (synced) => (synced ? "模型列表已同步" : undefined),
      failed: "同步失败，请确保 Ollama 服务正在运行并可通过该地址访问: ",
      then: (synced) => synced && load.reload(),
    },
  );

  const busy = save.busy || clear.busy || otherBusy;

  // Each write's outcome replaces the last: one that starts takes the lines of
  // the earlier ones away, so two saves never read as one.
  const clearOutcomes = () => [setDefault, save, clear, syncOllama].forEach((write) => write.clearOutcome());
  const afresh = <A extends unknown[], T>(write: Action<A, T>): Action<A, T> => ({
    ...write,
    run: (...args: A) => {
      clearOutcomes();
      return write.run(...args);
    },
  });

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

  /** Saves the pane as it stands (unless it is stored as shown), then sends one real request through the back end. */
  async function runTest(): Promise<void> {
    clearOutcomes();
    const key = selection;
    const model = testTarget(visible);
    if (!resolvedName(ctx) || !providerApiType(ctx)) return;
    const args = toArgs(ctx, draft);
    if (args.models.length === 0) {
      const refused = failedResult(key, model, "请先至少添加一个模型");
      connectionChecks.setResult(key, refused);
      setJustTested(refused);
      return;
    }
    // A save that changes nothing would still be a write for OpenClaw to take up.
    const stored = configured !== undefined && sameDraft(draft, baseline.draft);
    const tested = draft;
    const result = await connectionChecks.run(key, model, async () => {
      if (!stored) {
        const refused = await invoke_command("save_provider", args).then(
          () => null,
          (error: unknown) => failedResult(key, model, `保存全局模型配置失败: ${errorText(error)}`),
        );
        if (refused) return refused;
        // Saved as shown: the pane is no longer an unsaved edit of that provider.
        setBaseline((last) => (last.selection === key ? { selection: key, draft: tested } : last));
      }
      return invoke_command("test_ai_model", { provider: key, model });
    });
    setJustTested(result);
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
    select: (key: string) => {
      setOpened(true);
      setSelection(key);
    },
    configured,
    preset,
    hasKeyField,
    draft,
    setDraft,
    dirty: data !== undefined && !sameDraft(draft, baseline.draft),
    /** The pane fill shown: the model dialogs start afresh with each. */
    fill,
    showKey,
    setShowKey,
    filter,
    setFilter,
    visible,
    busy,
    testRunning,
    testResult,
    justTested,
    canTest,
    confirm,
    syncKey,
    setDefault: afresh(setDefault),
    save: afresh(save),
    clear,
    askClear,
    syncOllama: afresh(syncOllama),
    runTest,
  };
}

export type AiModels = ReturnType<typeof useAiModels>;
