// Xiaomi MiMo: OpenAI-style chat completions for vision and transcription.
// The key goes both as a bearer token and in `api-key`, as its gateways differ
// in which one they read.
import { toDataUrl } from "../shared/media-normalize.mjs";
import { bearer, chatContent, chatRequest, createRoutes, messageText, tryModel } from "../shared/media-runner.mjs";

const headers = (key) => ({ ...bearer(key), "api-key": key });

export const provider = {
  key: "mimo",
  label: "MiMo",
  mediaLabels: { image: "MiMo 图片", video: "MiMo 视频", audio: "MiMo 音频" },
  defaultBaseUrl: "https://token-plan-cn.xiaomimimo.com/v1",
  timeoutMs: 90_000,
  missingKeyText: "未配置 MiMo API Key，请先在管理台多模态内置脚本设置中填写。",
  defaults: { image: "mimo-v2.5", video: "mimo-v2.5", audio: "mimo-v2.5-asr" },
  candidates(kind, settings) {
    if (kind === "image") return [settings.imageModel, "mimo-v2.5", "mimo-v2-omni"];
    if (kind === "video") return [settings.videoModel, "mimo-v2.5", "mimo-v2-omni", settings.imageModel];
    return [settings.audioModel];
  },
  ...chatContent({ promptFirst: false, videoPart: (url) => ({ type: "video_url", video_url: { url } }) }),
  request: (ctx, model, content) => chatRequest(ctx, model, content, headers(ctx.settings.apiKey)),
  // Its reasoning models may leave `content` empty and answer in `reasoning_content`.
  readText: (json) => {
    const message = json?.choices?.[0]?.message;
    return messageText(message?.content) || messageText(message?.reasoning_content);
  },
  async transcribe(ctx, audio, language) {
    const content = [{ type: "input_audio", input_audio: { data: await toDataUrl(audio) } }];
    const model = ctx.settings.audioModel;
    return tryModel(ctx, model, () =>
      chatRequest(ctx, model, content, headers(ctx.settings.apiKey), {
        asr_options: { language: language || "auto" },
      }),
    );
  },
};

export const { runVision, runAudio } = createRoutes(provider);
