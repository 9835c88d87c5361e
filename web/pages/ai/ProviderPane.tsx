import { Eye, EyeOff, Loader2, Plus, RefreshCw, Save, Trash2, Zap } from "lucide-react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { ModelCard } from "./ModelCard";
import { isDefaultModel } from "./providerDraft";
import { capabilityTags, tagLabel } from "./tags";
import { ConnectionCheckPanel } from "./ConnectionCheckPanel";
import type { AiModels } from "./useAiModels";
import type { ModelDialogs } from "./useModelDialogs";

function SharedTag({ children }: { children: string }) {
  return <span className="rounded-full bg-accent/10 px-2 py-0.5 text-[11px] font-medium text-accent">{children}</span>;
}

function SectionLabel({ htmlFor, text, tag }: { htmlFor?: string; text: string; tag: string }) {
  return (
    <div className="mb-2 flex items-center gap-2">
      <label htmlFor={htmlFor} className="text-sm font-medium text-[var(--text-primary)]">
        {text}
      </label>
      <SharedTag>{tag}</SharedTag>
    </div>
  );
}

export function ProviderPane({ models, dialogs }: { models: AiModels; dialogs: ModelDialogs }) {
  const { selected, draft, configured } = models;
  if (!selected) return null;
  const setModels = (next: typeof draft.models) => models.setDraft({ ...draft, models: next });
  const filterLabel = models.filter === "all" ? "全部模态" : tagLabel(models.filter);
  const isOllama = selected.id.toLowerCase() === "ollama";
  // A write's outcome belongs to the provider it was run for.
  const ofShown = (key: string) => key === selected.id;

  return (
    <section
      className="flex min-w-0 flex-1 flex-col rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] shadow-[var(--shadow-card)]"
      aria-labelledby="ai-provider-title"
    >
      <div className="flex items-start justify-between gap-4 border-b border-[var(--border-secondary)] px-6 py-4">
        <div>
          <h2 id="ai-provider-title" className="text-base font-semibold text-[var(--text-primary)]">
            {selected.name} 配置
          </h2>
          <p className="mt-0.5 text-xs text-[var(--text-secondary)]">
            {selected.isCustom ? "自定义 API 服务配置" : "本地私有化模型运行环境"}
          </p>
        </div>
        <SharedTag>全部代理共享</SharedTag>
      </div>

      <div className="flex-1 space-y-6 overflow-y-auto px-6 py-5">
        <div>
          <SectionLabel htmlFor="ai-base-url" text="API Base URL" tag="全局共享" />
          <Input
            id="ai-base-url"
            placeholder="例如: http://127.0.0.1:11434/api"
            value={draft.baseUrl}
            onChange={(event) => models.setDraft({ ...draft, baseUrl: event.target.value })}
          />
        </div>

        {models.hasKeyField && (
          <div>
            <SectionLabel htmlFor="ai-api-key" text="API Key" tag="自动同步到全部代理" />
            <div className="relative">
              <Input
                id="ai-api-key"
                type={models.showKey ? "text" : "password"}
                autoComplete="off"
                className="pr-10"
                placeholder="输入 API Key"
                value={draft.apiKey}
                onChange={(event) => models.setDraft({ ...draft, apiKey: event.target.value })}
                onBlur={models.syncKey}
              />
              <button
                type="button"
                title={models.showKey ? "隐藏" : "显示"}
                aria-label={models.showKey ? "隐藏" : "显示"}
                onClick={() => models.setShowKey(!models.showKey)}
                className="absolute right-2 top-1/2 -translate-y-1/2 rounded-md p-1 text-[var(--text-tertiary)] hover:text-[var(--text-primary)]"
              >
                {models.showKey ? <EyeOff size={16} /> : <Eye size={16} />}
              </button>
            </div>
            {!configured?.has_api_key && draft.apiKey === "" && (
              <Notice tone="warning" className="mt-2">
                该 Provider 尚未配置密钥，请先输入密钥。保存后会自动同步到全部代理。
              </Notice>
            )}
          </div>
        )}

        <div>
          <div className="mb-2 flex flex-wrap items-center justify-between gap-3">
            <div className="flex items-center gap-2">
              <span className="text-sm font-medium text-[var(--text-primary)]">模型列表</span>
              <SharedTag>全部代理共享</SharedTag>
            </div>
            <div className="flex items-center gap-2">
              <Select
                aria-label="模态筛选"
                className="h-9"
                value={models.filter}
                onChange={(event) => models.setFilter(event.target.value)}
              >
                <option value="all">全部模态</option>
                {capabilityTags.map((tag) => (
                  <option key={tag.id} value={tag.id}>
                    {tag.label}
                  </option>
                ))}
              </Select>
              <Button variant="secondary" className="h-9" onClick={dialogs.openAdd}>
                <Plus size={15} />
                添加模型
              </Button>
            </div>
          </div>
          <p className="mb-3 text-xs text-[var(--text-tertiary)]">
            这里只维护当前 Provider 的模型清单和主模型。图片理解、音频转写、视频理解脚本等多模态能力，请到单独页面管理。
          </p>
          {draft.models.length === 0 ? (
            <Notice>当前 Provider 还没有可用模型，请先手动添加一个模型 ID。</Notice>
          ) : models.visible.length === 0 ? (
            <Notice>
              <div className="flex flex-wrap items-center gap-3">
                <span>当前筛选下没有匹配的模型。</span>
                <button type="button" className="text-accent hover:underline" onClick={() => models.setFilter("all")}>
                  查看全部模型
                </button>
                <span className="text-xs text-[var(--text-tertiary)]">已筛选：{filterLabel}</span>
              </div>
            </Notice>
          ) : (
            <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
              {draft.models.map((model, index) =>
                models.visible.includes(model) ? (
                  <ModelCard
                    key={`${index}:${model.id}`}
                    model={model}
                    isDefault={isDefaultModel(models.primary, selected.id, model.id)}
                    canRemove={draft.models.length > 1 && !models.testRunning}
                    defaultDisabled={models.setDefault.busy || Boolean(models.testRunning)}
                    settingDefault={models.setDefault.pending?.[0] === `${selected.id}/${model.id}`}
                    onRemove={() => setModels(draft.models.filter((_, i) => i !== index))}
                    onToggleReasoning={() =>
                      setModels(draft.models.map((m, i) => (i === index ? { ...m, reasoning: !m.reasoning } : m)))
                    }
                    onSetDefault={() => void models.setDefault.run(`${selected.id}/${model.id}`)}
                    onEdit={() => dialogs.openEdit(index)}
                    outcome={
                      <Outcome
                        of={models.setDefault}
                        when={(reference) => reference === `${selected.id}/${model.id}`}
                        compact
                      />
                    }
                  />
                ) : null,
              )}
            </div>
          )}
        </div>

        {isOllama && (
          <div className="flex flex-wrap items-center gap-3">
            <Button variant="secondary" disabled={models.syncOllama.busy} onClick={() => void models.syncOllama.run()}>
              <RefreshCw size={15} className={models.syncOllama.busy ? "animate-spin" : undefined} />
              同步本地模型列表
            </Button>
            <Outcome of={models.syncOllama} compact testId="ollama-sync-outcome" />
          </div>
        )}

        {models.testResult && (
          <ConnectionCheckPanel result={models.testResult} bringIntoView={models.testResult === models.justTested} />
        )}
      </div>

      <div className="flex flex-wrap items-center gap-2 border-t border-[var(--border-secondary)] px-6 py-4">
        <Button variant="secondary" disabled={models.busy || !configured} onClick={() => void models.askClear()}>
          <Trash2 size={15} />
          清空配置
        </Button>
        <Outcome<[string, string]> of={models.clear} when={(key) => ofShown(key)} compact testId="ai-clear-outcome" />
        <div className="ml-auto flex flex-wrap items-center justify-end gap-2">
          <Outcome of={models.save} when={ofShown} compact testId="ai-save-outcome" />
          <Button variant="secondary" disabled={!models.canTest} onClick={() => void models.runTest()}>
            {models.testRunning ? <Loader2 size={15} className="animate-spin" /> : <Zap size={15} />}
            测试连通性
          </Button>
          <Button disabled={models.busy} onClick={() => void models.save.run(selected.id)}>
            {models.busy ? <Loader2 size={15} className="animate-spin" /> : <Save size={15} />}
            保存配置
          </Button>
        </div>
      </div>
    </section>
  );
}
