// Alibaba Qwen through DashScope's OpenAI-compatible mode: chat completions for
// vision, and for transcription either the ASR form (qwen3-asr-flash models) or
// the omni form (any other audio model).
import { toDataUrl } from "../shared/media-normalize.mjs";
import { chatContent, chatRequest, createRoutes, messageText, tryModel } from "../shared/media-runner.mjs";

const DEFAULT_BASE_URL = "https://dashscope.aliyuncs.com/compatible-mode/v1";
// The token-plan endpoint for teams answers with an error to these requests;
// a base URL copied from there is taken as no base URL at all.
const WRONG_BASE_URL = "https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1";

function audioFormat(mimeType) {
  if (mimeType.includes("wav")) return "wav";
  if (mimeType.includes("mpeg") || mimeType.includes("mp3")) return "mp3";
  return undefined;
}

export const provider = {
  key: "qwen",
  label: "阿里千问",
  mediaLabels: { image: "阿里千问图片", video: "阿里千问视频", audio: "阿里千问音频" },
  defaultBaseUrl: DEFAULT_BASE_URL,
  baseUrl: (configured) =>
    !configured || configured.toLowerCase() === WRONG_BASE_URL.toLowerCase() ? DEFAULT_BASE_URL : configured,
  timeoutMs: 120_000,
  missingKeyText: "未配置阿里千问 API Key，请先在管理台多模态内置脚本设置中填写。",
  defaults: { image: "qwen3.7-plus", video: "qwen3.7-plus", audio: "qwen3-asr-flash" },
  candidates(kind, settings) {
    if (kind === "image") return [settings.imageModel, "qwen3.7-plus", "qwen3.6-flash", "qwen3.5-omni-plus"];
    if (kind === "video") return [settings.videoModel, "qwen3.7-plus", "qwen3.6-flash", "qwen3.5-omni-plus"];
    return [settings.audioModel];
  },
  ...chatContent({ promptFirst: true, videoPart: (url) => ({ type: "video_url", video_url: { url }, fps: 2 }) }),
  request: (ctx, model, content) => chatRequest(ctx, model, content),
  readText: (json) => messageText(json?.choices?.[0]?.message?.content),
  async transcribe(ctx, audio, language) {
    const data = await toDataUrl(audio);
    const model = ctx.settings.audioModel;
    if (model.startsWith("qwen3-asr-flash")) {
      const asrOptions = language ? { language, enable_itn: false } : { enable_itn: false };
      const content = [{ type: "input_audio", input_audio: { data } }];
      return tryModel(ctx, model, () =>
        chatRequest(ctx, model, content, undefined, { stream: false, asr_options: asrOptions }),
      );
    }
    const format = audioFormat(audio.mimeType);
    const content = [
      { type: "input_audio", input_audio: format ? { data, format } : { data } },
      {
        type: "text",
        text: `请把这段音频完整转写为文字，输出转写结果即可。${language ? `已知语种：${language}。` : ""}`,
      },
    ];
    return tryModel(ctx, model, () => chatRequest(ctx, model, content));
  },
};

export const { runVision, runAudio } = createRoutes(provider);
