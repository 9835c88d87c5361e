// The image, audio and video sections: the ordered route of each, the size
// limit, and for image and video the list of generation models.

import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { Select } from "../../frame/Select";
import { Tabs } from "../../frame/ui/Tabs";
import { ToolButton } from "../../frame/ui/ToolButton";
import type { MediaKind } from "./builtinProviders";
import { Note, NumberField, SectionHeading } from "./fields";
import {
  addGenerationRow,
  addNextProvider,
  addScript,
  generationChoices,
  generationRows,
  moveEntry,
  removeEntry,
  removeGenerationRow,
  setGenerationRow,
} from "./mediaRoutes";
import { withTag } from "./modelOptions";
import { MAX_BYTES_LABEL, maxBytesKey, type MediaSectionDraft, type MultimodalDraft } from "./multimodalDraft";
import { Chip, RouteEntryCard, SmallButton } from "./RouteEntryCard";
import type { MultimodalState } from "./useMultimodal";

export const MEDIA_SECTION_TEXT: Record<MediaKind, { title: string; description: string; hint: string }> = {
  image: {
    title: "图片处理",
    description: "统一管理图片理解与图片生成相关配置。",
    hint: "可在下方切换“图片理解”和“图片生成”。",
  },
  audio: {
    title: "音频转写",
    description: "处理语音、录音或会议音频，按顺序尝试转写模型或本地脚本。",
    hint: "第一条优先执行，失败时会继续尝试后面的备用方案。",
  },
  video: {
    title: "视频处理",
    description: "统一管理视频理解与视频生成相关配置。",
    hint: "可在下方切换“视频理解”和“视频生成”。",
  },
};

const VIEW_TABS = {
  image: [
    { id: "understanding" as const, label: "图片理解" },
    { id: "generation" as const, label: "图片生成" },
  ],
  video: [
    { id: "understanding" as const, label: "视频理解" },
    { id: "generation" as const, label: "视频生成" },
  ],
};

export function MediaSection({ state, kind }: { state: MultimodalState; kind: MediaKind }) {
  const { draft, views, setView } = state;
  if (!draft) return null;
  const text = MEDIA_SECTION_TEXT[kind];
  const view = kind === "audio" ? "understanding" : views[kind];
  return (
    <div className="space-y-5">
      <SectionHeading title={text.title} text={text.description} hint={text.hint}>
        {kind !== "audio" && <Tabs tabs={VIEW_TABS[kind]} value={view} onChange={(next) => setView(kind, next)} />}
      </SectionHeading>
      {view === "understanding" ? (
        <RouteEditor state={state} kind={kind} />
      ) : (
        <GenerationEditor state={state} kind={kind as "image" | "video"} />
      )}
    </div>
  );
}

function RouteEditor({ state, kind }: { state: MultimodalState; kind: MediaKind }) {
  const { draft, context, options, errors, update, setFieldError } = state;
  if (!draft) return null;
  const section = draft.media[kind];
  const setSection = (change: (section: MediaSectionDraft) => MediaSectionDraft) =>
    update((current) => ({ ...current, media: { ...current.media, [kind]: change(current.media[kind]) } }));
  const key = maxBytesKey(kind);

  return (
    <div className="space-y-4">
      <Note>第一顺位就是默认处理方案，失败时会按顺序继续尝试后面的备用方案。Provider 模型统一在“大模型”页面管理。</Note>
      {section.models.map((entry, index) => (
        <RouteEntryCard
          key={entry.id}
          state={state}
          kind={kind}
          section={section}
          index={index}
          onChange={(next) =>
            setSection((current) => ({
              ...current,
              models: current.models.map((item) => (item.id === entry.id ? next : item)),
            }))
          }
          onMove={(delta) => setSection((current) => ({ ...current, models: moveEntry(current.models, index, delta) }))}
          onRemove={() => setSection((current) => removeEntry(kind, current, index, context))}
        />
      ))}
      <div className="flex flex-wrap gap-2">
        <ToolButton
          icon={Plus}
          label="添加下一顺位"
          onClick={() => setSection((current) => addNextProvider(kind, current, options, context))}
        />
        <ToolButton
          icon={Plus}
          label="添加脚本"
          onClick={() => setSection((current) => addScript(kind, current, context))}
        />
      </div>
      <div className="max-w-sm">
        <NumberField
          label="文件大小上限（字节）"
          checkLabel={MAX_BYTES_LABEL}
          value={section.maxBytes}
          placeholder="例如 104857600"
          error={errors[key]}
          onChange={(maxBytes) => setSection((current) => ({ ...current, maxBytes }))}
          onCheck={(message) => setFieldError(key, message)}
        />
      </div>
    </div>
  );
}

function GenerationEditor({ state, kind }: { state: MultimodalState; kind: "image" | "video" }) {
  const { draft, options, update } = state;
  if (!draft) return null;
  const field: keyof MultimodalDraft = kind === "image" ? "imageGenerationModels" : "videoGenerationModels";
  const list = draft[field];
  const choices = withTag(options, kind === "image" ? "image-generation" : "video-generation");
  const setList = (change: (list: string[]) => string[]) =>
    update((current) => ({ ...current, [field]: change(current[field]) }));
  const rows = generationRows(list);

  return (
    <div className="space-y-4">
      <Note>第一顺位就是生成默认模型，后面的条目会按顺序作为 fallback 继续尝试。</Note>
      {rows.map((value, index) => (
        <div
          key={index}
          className="space-y-3 rounded-xl border border-[var(--border-secondary)] p-4"
          data-testid={`generation-row-${kind}`}
        >
          <div className="flex flex-wrap items-center justify-between gap-2">
            <div className="flex items-center gap-2">
              <Chip tone="accent">{`第 ${index + 1} 顺位`}</Chip>
              {index === 0 && <Chip>默认</Chip>}
            </div>
            <div className="flex gap-2">
              <SmallButton
                icon={ArrowUp}
                label="上移"
                disabled={index === 0}
                onClick={() => setList((current) => moveEntry(current, index, -1))}
              />
              <SmallButton
                icon={ArrowDown}
                label="下移"
                disabled={index === rows.length - 1}
                onClick={() => setList((current) => moveEntry(current, index, 1))}
              />
              <SmallButton
                icon={Trash2}
                label="删除"
                danger
                disabled={list.length === 0}
                onClick={() => setList((current) => removeGenerationRow(current, index))}
              />
            </div>
          </div>
          <label className="block space-y-1.5">
            <span className="block text-sm font-medium text-[var(--text-primary)]">模型</span>
            <Select
              className="w-full"
              value={value}
              onChange={(event) => {
                const next = event.target.value;
                setList((current) => setGenerationRow(current, index, next));
              }}
            >
              {generationChoices(list, index, choices).map((choice) => (
                <option key={choice.value} value={choice.value}>
                  {choice.label}
                </option>
              ))}
            </Select>
          </label>
        </div>
      ))}
      <ToolButton
        icon={Plus}
        label="添加生成顺位"
        onClick={() => setList((current) => addGenerationRow(current, choices))}
      />
    </div>
  );
}
