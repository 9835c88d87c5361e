import { Loader2, Plus, X } from "lucide-react";
import { type KeyboardEvent, useEffect, useRef } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Select } from "../../frame/Select";
import { Notice } from "../../frame/ui/Notice";
import { ReleaseCheckLine } from "../../frame/ui/Outcome";
import { API_TYPE_CHOICES } from "./customProviderDraft";
import { offeredTags, normalizeTags } from "./tags";
import { TagChip, TagChoice } from "./TagChip";
import type { CustomProvider } from "./useCustomProvider";

const LABEL = "block text-sm font-medium text-[var(--text-primary)]";

export function CustomProviderDialog({
  custom,
  busy,
  onConfirm,
}: {
  custom: CustomProvider;
  busy: boolean;
  onConfirm: () => void;
}) {
  const { draft, error } = custom;
  // The dialog is taller than the window: its error stays beside the buttons,
  // and the field it names is brought into view with the caret in it.
  const nameField = useRef<HTMLInputElement>(null);
  const baseUrlField = useRef<HTMLInputElement>(null);
  const modelIdField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!error || error.field === "form") return;
    const target = { name: nameField, baseUrl: baseUrlField, modelId: modelIdField, models: modelIdField }[error.field];
    target.current?.focus();
  }, [error]);
  const invalid = (field: string) => error?.field === field || undefined;
  const onEnter = (event: KeyboardEvent) => {
    if (event.key === "Enter") custom.enterModel();
  };
  return (
    <Modal
      isOpen={custom.open}
      onClose={custom.dismiss}
      title="添加自定义 Provider"
      panelClassName="max-w-2xl"
      footer={
        <>
          {error && (
            <Notice tone="error" className="mr-auto self-center">
              {error.text}
            </Notice>
          )}
          {!error && custom.progress && <ReleaseCheckLine text={custom.progress} className="mr-auto self-center" />}
          <Button variant="secondary" onClick={custom.cancel}>
            取消
          </Button>
          <Button disabled={busy} onClick={onConfirm}>
            {busy && <Loader2 size={15} className="animate-spin" />}
            确定添加
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <label className="block space-y-1.5">
          <span className={LABEL}>Provider 名称 *</span>
          <Input
            ref={nameField}
            placeholder="例如: custom-ai, local-api"
            aria-invalid={invalid("name")}
            value={draft.name}
            onChange={(event) => custom.edit({ name: event.target.value }, true)}
          />
        </label>
        <label className="block space-y-1.5">
          <span className={LABEL}>API Base URL *</span>
          <Input
            ref={baseUrlField}
            placeholder="例如: https://api.example.com/v1"
            aria-invalid={invalid("baseUrl")}
            value={draft.baseUrl}
            onChange={(event) => custom.edit({ baseUrl: event.target.value }, true)}
          />
        </label>
        <label className="block space-y-1.5">
          <span className={LABEL}>API Key (可选)</span>
          <Input
            type="password"
            autoComplete="off"
            placeholder="sk-..."
            value={draft.apiKey}
            onChange={(event) => custom.edit({ apiKey: event.target.value })}
          />
        </label>
        <label className="block space-y-1.5">
          <span className={LABEL}>API 类型</span>
          <Select
            className="w-full"
            value={draft.apiType}
            onChange={(event) => custom.edit({ apiType: event.target.value })}
          >
            {API_TYPE_CHOICES.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.label}
              </option>
            ))}
          </Select>
        </label>
        <div className="space-y-2">
          <span className={LABEL}>配置模型 *</span>
          {draft.models.length > 0 && (
            <ul className="space-y-2">
              {draft.models.map((model, index) => (
                <li
                  key={model.id}
                  className="flex items-center justify-between gap-3 rounded-lg border border-[var(--border-secondary)] px-3 py-2"
                >
                  <div className="min-w-0">
                    <div className="truncate text-sm text-[var(--text-primary)]">{model.name || model.id}</div>
                    <div className="truncate font-mono text-xs text-[var(--text-tertiary)]">{model.id}</div>
                  </div>
                  <div className="flex shrink-0 items-center gap-2">
                    {normalizeTags(model.managerTags, model.input).map((tag) => (
                      <TagChip key={tag} tag={tag} />
                    ))}
                    <button
                      type="button"
                      aria-label={`移除模型 ${model.id}`}
                      title="移除模型"
                      onClick={() => custom.removeModel(index)}
                      className="rounded-md p-1 text-[var(--text-tertiary)] hover:bg-red-500/10 hover:text-red-600"
                    >
                      <X size={14} />
                    </button>
                  </div>
                </li>
              ))}
            </ul>
          )}
          <div
            className={`space-y-3 rounded-xl border border-dashed p-3 ${
              invalid("models") ? "border-red-400" : "border-[var(--border-primary)]"
            }`}
          >
            <div className="space-y-2">
              <Input
                ref={modelIdField}
                aria-label="模型 ID"
                aria-invalid={invalid("modelId")}
                placeholder="输入模型 ID (如 gpt-5.5, qwen-vl-max-latest)"
                value={draft.modelId}
                onChange={(event) => custom.edit({ modelId: event.target.value }, true)}
                onKeyDown={onEnter}
              />
              <Input
                aria-label="模型显示名称"
                placeholder="模型显示名称，可留空"
                value={draft.modelName}
                onChange={(event) => custom.edit({ modelName: event.target.value })}
                onKeyDown={onEnter}
              />
            </div>
            <div className="space-y-2">
              <span className="text-xs font-medium text-[var(--text-secondary)]">能力标签 *</span>
              <TagChoice
                offered={offeredTags(null, true)}
                chosen={draft.nextTags}
                onChange={(nextTags) => custom.edit({ nextTags })}
              />
              <p className="text-xs leading-5 text-[var(--text-tertiary)]">
                自定义 Provider 默认只允许文本处理。若要接入图片、音频、视频等多模态，请使用 OpenClaw 已内置的对应
                Provider， 或在多模态页面改用 CLI / 脚本方案集成。
              </p>
            </div>
            <Button variant="secondary" disabled={!draft.modelId.trim()} onClick={custom.enterModel}>
              <Plus size={15} />
              添加模型
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
