// One entry of a media route: its place, its type, and the provider model or
// the script (built-in with its provider's settings, or custom) it runs.

import { ArrowDown, ArrowUp, Eye, EyeOff, FolderOpen, Trash2 } from "lucide-react";
import { Input } from "../../frame/Input";
import { Field } from "../../frame/ui/Field";
import { Outcome } from "../../frame/ui/Outcome";
import { Textarea } from "../../frame/ui/Textarea";
import { ToolButton } from "../../frame/ui/ToolButton";
import {
  type BuiltinProvider,
  builtinModelChoices,
  builtinProviderInfo,
  type MediaKind,
  MODEL_FIELD,
  presetsOf,
} from "./builtinProviders";
import { ChoiceField, type Choice, NumberField } from "./fields";
import {
  chooseModel,
  chooseScriptMode,
  CUSTOM_SCRIPT,
  entryModelValue,
  modelChoices,
  presetValue,
  scriptModeValue,
  setEntryType,
} from "./mediaRoutes";
import {
  apiKeyError,
  apiKeyKey,
  builtinProviderOf,
  type MediaRouteEntry,
  type MediaSectionDraft,
  TIMEOUT_LABEL,
  timeoutKey,
} from "./multimodalDraft";
import type { MultimodalState } from "./useMultimodal";

const MODEL_LABEL: Record<MediaKind, string> = { image: "图片理解模型", video: "视频理解模型", audio: "音频转写模型" };
const PLACEHOLDERS = ["{{MediaPath}}", "{{MediaDir}}", "{{OutputDir}}", "{{OutputBase}}", "{{MaxChars}}"];

function Chip({ children, tone = "plain" }: { children: string; tone?: "plain" | "accent" }) {
  return (
    <span
      className={`rounded-full px-2.5 py-0.5 text-xs ${
        tone === "accent"
          ? "bg-accent/10 font-medium text-accent"
          : "bg-[var(--bg-input)] text-[var(--text-secondary)] dark:bg-white/5"
      }`}
    >
      {children}
    </span>
  );
}

export function RouteEntryCard({
  state,
  kind,
  section,
  index,
  onChange,
  onMove,
  onRemove,
}: {
  state: MultimodalState;
  kind: MediaKind;
  section: MediaSectionDraft;
  index: number;
  onChange: (entry: MediaRouteEntry) => void;
  onMove: (delta: -1 | 1) => void;
  onRemove: () => void;
}) {
  const { context, options, errors, setFieldError } = state;
  const entry = section.models[index];
  const last = index === section.models.length - 1;
  const key = timeoutKey(kind, entry.id);
  const typeChoices: Choice[] = [
    { value: "provider", label: "Provider 模型" },
    { value: "cli", label: "本地脚本" },
  ];

  return (
    <div
      className="space-y-4 rounded-xl border border-[var(--border-secondary)] p-4"
      data-testid={`route-entry-${kind}`}
    >
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <Chip tone="accent">{`第 ${index + 1} 顺位`}</Chip>
          <Chip>{entry.type === "cli" ? "本地脚本" : "Provider 模型"}</Chip>
        </div>
        <div className="flex gap-2">
          <SmallButton icon={ArrowUp} label="上移" disabled={index === 0} onClick={() => onMove(-1)} />
          <SmallButton icon={ArrowDown} label="下移" disabled={last} onClick={() => onMove(1)} />
          <SmallButton icon={Trash2} label="删除" danger onClick={onRemove} />
        </div>
      </div>

      <div className="grid gap-4 md:grid-cols-2">
        <ChoiceField
          label="方案类型"
          value={entry.type}
          choices={typeChoices}
          onChange={(type) => onChange(setEntryType(kind, entry, type === "cli" ? "cli" : "provider", context))}
        />
        {entry.type === "provider" ? (
          <ChoiceField
            label="模型"
            value={entryModelValue(entry)}
            choices={[
              { value: "", label: "请选择模型" },
              ...modelChoices(kind, section, entry, options).map(({ value, label }) => ({ value, label })),
            ]}
            hint="只显示当前能力支持的模型，并自动排除这个列表里已经选过的模型。"
            onChange={(value) => onChange(chooseModel(entry, value))}
          />
        ) : (
          <ChoiceField
            label="脚本模式"
            value={scriptModeValue(kind, entry, context)}
            choices={[
              ...presetsOf(kind, context.presets).map((preset) => ({
                value: presetValue(preset.id),
                label: preset.label,
              })),
              { value: CUSTOM_SCRIPT, label: "自定义脚本" },
            ]}
            onChange={(value) => onChange(chooseScriptMode(entry, value, context))}
          />
        )}
      </div>

      {entry.type === "cli" && <ScriptSettings state={state} kind={kind} entry={entry} onChange={onChange} />}

      <div className="max-w-sm">
        <NumberField
          label="单条方案超时时间（秒）"
          checkLabel={TIMEOUT_LABEL}
          value={entry.timeoutSeconds}
          placeholder="留空使用上游默认值"
          error={errors[key]}
          onChange={(timeoutSeconds) => onChange({ ...entry, timeoutSeconds })}
          onCheck={(message) => setFieldError(key, message)}
        />
      </div>
    </div>
  );
}

function ScriptSettings({
  state,
  kind,
  entry,
  onChange,
}: {
  state: MultimodalState;
  kind: MediaKind;
  entry: MediaRouteEntry;
  onChange: (entry: MediaRouteEntry) => void;
}) {
  const provider = builtinProviderOf(kind, entry, state.context.presets);
  if (provider) return <BuiltinPanel state={state} kind={kind} provider={provider} />;
  return (
    <div className="space-y-4">
      <Field label="脚本命令" hint="可以直接手输绝对路径，也可以点右侧按钮选择本地脚本文件。">
        {({ id, describedBy }) => (
          <div className="space-y-1.5">
            <div className="flex gap-2">
              <Input
                id={id}
                aria-describedby={describedBy}
                className="font-mono"
                placeholder="例如 /Users/qrvx/.openclaw/scripts/video-describe.sh"
                value={entry.command}
                onChange={(event) => onChange({ ...entry, command: event.target.value })}
              />
              <ToolButton
                icon={FolderOpen}
                label="选择文件"
                onClick={() =>
                  void state.pickScript.run(entry.id, entry.command).then((path) => {
                    if (path) onChange({ ...entry, command: path });
                  })
                }
              />
            </div>
            <Outcome<[string, string]> of={state.pickScript} when={(entryId) => entryId === entry.id} compact />
          </div>
        )}
      </Field>
      <Field label="脚本参数" hint={`常用占位符：${PLACEHOLDERS.join("、")}。`}>
        {({ id, describedBy }) => (
          <Textarea
            id={id}
            aria-describedby={describedBy}
            className="font-mono"
            rows={3}
            placeholder={"每行一个参数，例如：\n{{MediaPath}}"}
            value={entry.argsText}
            onChange={(event) => onChange({ ...entry, argsText: event.target.value })}
          />
        )}
      </Field>
    </div>
  );
}

function BuiltinPanel({
  state,
  kind,
  provider,
}: {
  state: MultimodalState;
  kind: MediaKind;
  provider: BuiltinProvider;
}) {
  const { draft, errors, keyVisible, toggleKey, update, setFieldError } = state;
  if (!draft) return null;
  const info = builtinProviderInfo[provider];
  const settings = draft.builtin[provider];
  const field = MODEL_FIELD[kind];
  const choices = builtinModelChoices[provider][kind];
  const chosen = choices.find((choice) => choice.value === settings[field]);
  const key = apiKeyKey(provider);
  const setSetting = (name: keyof typeof settings, value: string) =>
    update((current) => ({
      ...current,
      builtin: { ...current.builtin, [provider]: { ...current.builtin[provider], [name]: value } },
    }));
  const visible = keyVisible[provider];

  return (
    <div
      className="space-y-4 rounded-lg border border-[var(--border-secondary)] bg-[var(--bg-input)] p-4 dark:bg-white/5"
      data-testid={`builtin-panel-${provider}`}
    >
      <div>
        <div className="text-sm font-medium text-[var(--text-primary)]">{`${info.label}内置脚本配置`}</div>
        <p className="mt-1 text-xs leading-5 text-[var(--text-secondary)]">{info.description}</p>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <Field label="API Key" error={errors[key]}>
          {({ id, describedBy, invalid }) => (
            <div className="relative">
              <Input
                id={id}
                aria-describedby={describedBy}
                aria-invalid={invalid}
                type={visible ? "text" : "password"}
                autoComplete="off"
                className="pr-10"
                placeholder={info.keyPlaceholder}
                value={settings.apiKey}
                onChange={(event) => {
                  const apiKey = event.target.value;
                  setSetting("apiKey", apiKey);
                  if (errors[key]) setFieldError(key, apiKey.trim() ? null : info.keyMessage);
                }}
                onBlur={() => setFieldError(key, apiKeyError(draft, provider))}
              />
              <button
                type="button"
                title={visible ? "隐藏" : "显示"}
                aria-label={visible ? "隐藏" : "显示"}
                onClick={() => toggleKey(provider)}
                className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-[var(--text-tertiary)] hover:text-[var(--text-primary)]"
              >
                {visible ? <EyeOff size={16} /> : <Eye size={16} />}
              </button>
            </div>
          )}
        </Field>
        <ChoiceField
          label={MODEL_LABEL[kind]}
          value={settings[field]}
          choices={choices.map(({ value, label }) => ({ value, label }))}
          hint={chosen ? chosen.description : "保存后会自动写入脚本读取的配置。"}
          onChange={(value) => setSetting(field, value)}
        />
      </div>
    </div>
  );
}

function SmallButton({
  icon: Icon,
  label,
  disabled = false,
  danger = false,
  onClick,
}: {
  icon: typeof ArrowUp;
  label: string;
  disabled?: boolean;
  danger?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className={`inline-flex h-8 items-center gap-1 rounded-lg border px-2.5 text-xs transition-colors disabled:cursor-not-allowed disabled:opacity-40 ${
        danger
          ? "border-red-200 text-red-600 hover:bg-red-50 dark:border-red-500/30 dark:text-red-400 dark:hover:bg-red-500/10"
          : "border-[var(--border-primary)] text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
      }`}
    >
      <Icon size={13} />
      {label}
    </button>
  );
}

export { SmallButton, Chip };
