// The four providers of the built-in media scripts: their texts, the models the
// page offers for each capability, the settings the scripts read from
// `meta.manager.multimodalBuiltinProviders`, and how a route entry is matched to
// one of the back end's script presets.

import type { MediaScriptPreset } from "../../lib/types";

export const BUILTIN_PROVIDERS = ["zhipu", "mimo", "qwen", "doubao"] as const;
export type BuiltinProvider = (typeof BUILTIN_PROVIDERS)[number];

export type MediaKind = "image" | "audio" | "video";
export const MEDIA_KINDS: readonly MediaKind[] = ["image", "audio", "video"];

/** What the scripts of one provider read: its key, its endpoint and one model per capability. */
export interface BuiltinProviderSettings {
  apiKey: string;
  baseUrl: string;
  imageModel: string;
  videoModel: string;
  audioModel: string;
}

export type BuiltinSettings = Record<BuiltinProvider, BuiltinProviderSettings>;

// The providers' default OpenAI-compatible endpoints.
export const zhipuDefaultBaseUrl = "https://open.bigmodel.cn/api/paas/v4";
export const mimoDefaultBaseUrl = "https://token-plan-cn.xiaomimimo.com/v1";
export const qwenDefaultBaseUrl = "https://dashscope.aliyuncs.com/compatible-mode/v1";
// A team token-plan endpoint that the Qwen scripts cannot use; a stored one is replaced by the default.
export const qwenTokenPlanBaseUrl = "https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1";
export const doubaoDefaultBaseUrl = "https://ark.cn-beijing.volces.com/api/v3";

const DEFAULTS: BuiltinSettings = {
  zhipu: {
    apiKey: "",
    baseUrl: zhipuDefaultBaseUrl,
    imageModel: "glm-4v-flash",
    videoModel: "glm-4.1v-thinking-flash",
    audioModel: "glm-asr-2512",
  },
  mimo: {
    apiKey: "",
    baseUrl: mimoDefaultBaseUrl,
    imageModel: "mimo-v2.5",
    videoModel: "mimo-v2.5",
    audioModel: "mimo-v2.5-asr",
  },
  qwen: {
    apiKey: "",
    baseUrl: qwenDefaultBaseUrl,
    imageModel: "qwen3.7-plus",
    videoModel: "qwen3.7-plus",
    audioModel: "qwen3-asr-flash",
  },
  doubao: {
    apiKey: "",
    baseUrl: doubaoDefaultBaseUrl,
    imageModel: "doubao-seed-2-0-lite-260428",
    videoModel: "doubao-seed-2-0-lite-260428",
    audioModel: "doubao-seed-2-0-lite-260428",
  },
};

export function defaultBuiltinSettings(): BuiltinSettings {
  return {
    zhipu: { ...DEFAULTS.zhipu },
    mimo: { ...DEFAULTS.mimo },
    qwen: { ...DEFAULTS.qwen },
    doubao: { ...DEFAULTS.doubao },
  };
}

export interface BuiltinProviderInfo {
  label: string;
  keyMessage: string;
  keyPlaceholder: string;
  description: string;
}

export const builtinProviderInfo: Record<BuiltinProvider, BuiltinProviderInfo> = {
  zhipu: {
    label: "智谱",
    keyMessage: "使用智谱内置脚本前，请先填写 API Key。",
    keyPlaceholder: "填写一次即可，所有智谱内置脚本共用",
    description: "同一个智谱 API Key 全局复用一次即可；当前模态用哪个模型，由这里直接选择。",
  },
  mimo: {
    label: "小米 MiMo",
    keyMessage: "使用小米 MiMo 内置脚本前，请先填写 API Key。",
    keyPlaceholder: "填写一次即可，所有 MiMo 内置脚本共用",
    description: "默认使用你提供的中国集群 OpenAI 兼容地址；图片/视频走多模态理解，音频走 MiMo ASR。",
  },
  qwen: {
    label: "阿里千问",
    keyMessage: "使用阿里千问内置脚本前，请先填写 API Key。",
    keyPlaceholder: "填写一次即可，所有千问内置脚本共用",
    description: "默认使用阿里云百炼 OpenAI 兼容地址；图片和视频走视觉理解，音频走 Qwen-ASR。",
  },
  doubao: {
    label: "豆包（火山方舟）",
    keyMessage: "使用豆包内置脚本前，请先填写 API Key。",
    keyPlaceholder: "填写一次即可，所有豆包内置脚本共用",
    description: "默认使用火山方舟通用模型接入点；图片、视频、音频统一走 Responses API 多模态理解。",
  },
};

export interface BuiltinModelChoice {
  value: string;
  label: string;
  description: string;
}

type ChoiceRow = [string, string, string];
const rows = (list: ChoiceRow[]): BuiltinModelChoice[] =>
  list.map(([value, label, description]) => ({ value, label, description }));

const DOUBAO_LITE = "doubao-seed-2-0-lite-260428";
const DOUBAO_MINI = "doubao-seed-2-0-mini-260428";
const DOUBAO_PRO = "doubao-seed-2-0-pro-260215";

export const builtinModelChoices: Record<BuiltinProvider, Record<MediaKind, BuiltinModelChoice[]>> = {
  zhipu: {
    image: rows([
      ["glm-4v-flash", "GLM-4V-Flash", "免费图片理解模型，适合基础图像识别与问答。"],
      ["glm-4.6v-flash", "GLM-4.6V-Flash", "免费视觉理解模型，适合通用图片理解。"],
      ["glm-4.1v-thinking-flash", "GLM-4.1V-Thinking-Flash", "免费视觉推理模型，适合图表、复杂图片和界面理解。"],
      ["glm-5v-turbo", "GLM-5V-Turbo", "较新的视觉理解模型，适合通用图片理解。"],
      ["glm-4.6v", "GLM-4.6V", "高性能视觉理解模型，支持图片与视频输入。"],
      ["glm-4.6v-flashx", "GLM-4.6V-FlashX", "轻量高速视觉理解模型。"],
    ]),
    video: rows([
      ["glm-4.6v-flash", "GLM-4.6V-Flash", "免费视觉理解模型，可用于视频理解。"],
      ["glm-4.1v-thinking-flash", "GLM-4.1V-Thinking-Flash", "免费视觉推理模型，擅长图表和视频理解。"],
      ["glm-5v-turbo", "GLM-5V-Turbo", "多模态 Coding 基座模型，可处理视频理解场景。"],
      ["glm-4.6v", "GLM-4.6V", "高性能视觉理解模型，适合视频理解。"],
      ["glm-4.6v-flashx", "GLM-4.6V-FlashX", "轻量高速视觉理解模型。"],
    ]),
    audio: rows([["glm-asr-2512", "GLM-ASR-2512", "智谱官方语音转写模型。"]]),
  },
  mimo: {
    image: rows([
      ["mimo-v2.5", "MiMo-V2.5", "全模态理解模型，适合图片理解主场景。"],
      ["mimo-v2-omni", "MiMo-V2-Omni", "旧别名兼容路由，当前会转发到 V2.5，建议优先直接使用 MiMo-V2.5。"],
    ]),
    video: rows([
      ["mimo-v2.5", "MiMo-V2.5", "全模态理解模型，适合视频理解主场景。"],
      ["mimo-v2-omni", "MiMo-V2-Omni", "旧别名兼容路由，当前会转发到 V2.5，建议优先直接使用 MiMo-V2.5。"],
    ]),
    audio: rows([["mimo-v2.5-asr", "MiMo-V2.5-ASR", "MiMo 官方语音识别模型。"]]),
  },
  qwen: {
    image: rows([
      ["qwen3.7-plus", "Qwen3.7-Plus", "千问旗舰视觉理解模型，适合图片理解与复杂图文分析。"],
      ["qwen3.6-flash", "Qwen3.6-Flash", "较低成本的通用视觉理解模型，适合常规图片理解。"],
      ["qwen3.5-omni-plus", "Qwen3.5-Omni-Plus", "全模态模型，支持图片、音频、视频统一理解。"],
    ]),
    video: rows([
      ["qwen3.7-plus", "Qwen3.7-Plus", "支持视频理解的旗舰模型，适合长视频和复杂分析。"],
      ["qwen3.6-flash", "Qwen3.6-Flash", "支持视频理解的轻量模型，适合成本敏感场景。"],
      ["qwen3.5-omni-plus", "Qwen3.5-Omni-Plus", "全模态模型，可统一处理视频及其中的音频信息。"],
    ]),
    audio: rows([
      ["qwen3-asr-flash", "Qwen3-ASR-Flash", "千问专用录音文件识别模型，适合稳定转写。"],
      ["qwen3.5-omni-plus", "Qwen3.5-Omni-Plus", "全模态模型，可直接理解音频并输出转写/摘要文本。"],
    ]),
  },
  doubao: {
    image: rows([
      [DOUBAO_LITE, "Doubao Seed 2.0 Lite", "当前推荐的通用多模态理解模型，适合图片理解主场景。"],
      [DOUBAO_MINI, "Doubao Seed 2.0 Mini", "更轻量的多模态理解模型，适合成本敏感场景。"],
      [DOUBAO_PRO, "Doubao Seed 2.0 Pro", "能力更强的多模态理解模型，适合复杂图片和视觉推理。"],
    ]),
    video: rows([
      [DOUBAO_LITE, "Doubao Seed 2.0 Lite", "当前推荐的视频理解模型，适合通用视频分析。"],
      [DOUBAO_MINI, "Doubao Seed 2.0 Mini", "更轻量的视频理解模型，适合常规视频内容总结。"],
      [DOUBAO_PRO, "Doubao Seed 2.0 Pro", "更强的视频理解与视觉定位能力，适合复杂视频场景。"],
    ]),
    audio: rows([
      [DOUBAO_LITE, "Doubao Seed 2.0 Lite", "官方推荐的音频理解模型，可直接转写与理解音频内容。"],
      [DOUBAO_MINI, "Doubao Seed 2.0 Mini", "更轻量的音频理解模型，适合基础转写场景。"],
    ]),
  },
};

/** The settings field that holds a provider's model for one capability. */
export const MODEL_FIELD: Record<MediaKind, "imageModel" | "videoModel" | "audioModel"> = {
  image: "imageModel",
  video: "videoModel",
  audio: "audioModel",
};

export function isBuiltinProvider(value: string): value is BuiltinProvider {
  return (BUILTIN_PROVIDERS as readonly string[]).includes(value);
}

/** The fixed arguments of a built-in preset, by its id. */
export function builtinScriptArgs(id: string): string[] {
  const provider = BUILTIN_PROVIDERS.find((name) => id.startsWith(`${name}-`));
  if (provider && (id === `${provider}-image-understanding` || id === `${provider}-video-understanding`))
    return ["{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"];
  if (provider && id === `${provider}-audio-transcription`) return ["{{MediaPath}}", "{{Language}}", "{{MaxChars}}"];
  return ["{{MediaPath}}"];
}

export type { MediaScriptPreset };

/** A path's last component, lower-cased, without its extension (a leading "." is no extension). */
export function fileStem(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1).toLowerCase();
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The preset of the section that a script command names: the same command, or a file of the same stem. */
export function builtinPresetOf(
  kind: MediaKind,
  command: string,
  presets: readonly MediaScriptPreset[],
): MediaScriptPreset | undefined {
  const wanted = command.trim();
  if (!wanted) return undefined;
  const stem = fileStem(wanted);
  return presets
    .filter((preset) => preset.capability === kind)
    .find((preset) => preset.command === wanted || fileStem(preset.command) === stem);
}

export function presetsOf(kind: MediaKind, presets: readonly MediaScriptPreset[]): MediaScriptPreset[] {
  return presets.filter((preset) => preset.capability === kind);
}
