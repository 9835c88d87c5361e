// Zhipu: vision through its OpenAI-style chat completions, transcription
// through its own multipart /audio/transcriptions.
import { readFile } from "node:fs/promises";

import { chatContent, chatRequest, createRoutes, messageText, tryModel } from "../shared/media-runner.mjs";

const text = (value) => (typeof value === "string" ? value.trim() : "");

export const provider = {
  key: "zhipu",
  label: "智谱",
  mediaLabels: { image: "智谱图片", video: "智谱视频", audio: "智谱音频" },
  defaultBaseUrl: "https://api.z.ai/api/paas/v4",
  timeoutMs: 90_000,
  missingKeyText: "未配置智谱 API Key，请先在管理台多模态内置脚本设置中填写。",
  defaults: { image: "glm-4v-flash", video: "glm-4.1v-thinking-flash", audio: "glm-asr-2512" },
  candidates(kind, settings) {
    if (kind === "image") {
      return [settings.imageModel, "glm-4v-flash", "glm-4.1v-thinking-flash", "glm-4.6v-flash", "glm-5v-turbo"];
    }
    if (kind === "video") {
      return [settings.videoModel, "glm-4.1v-thinking-flash", "glm-4.6v-flash", "glm-5v-turbo", settings.imageModel];
    }
    return [settings.audioModel];
  },
  ...chatContent({ promptFirst: false, videoPart: (url) => ({ type: "video_url", video_url: { url } }) }),
  request: (ctx, model, content) => chatRequest(ctx, model, content),
  readText: (json) => messageText(json?.choices?.[0]?.message?.content),
  async transcribe(ctx, audio, language) {
    const bytes = await readFile(audio.path);
    const model = ctx.settings.audioModel;
    return tryModel(ctx, model, () => {
      const form = new FormData();
      form.append("model", model);
      form.append("stream", "false");
      if (language) form.append("language", language);
      form.append("file", new Blob([bytes], { type: audio.mimeType }), audio.fileName);
      return {
        url: `${ctx.settings.baseUrl}/audio/transcriptions`,
        headers: { Authorization: `Bearer ${ctx.settings.apiKey}` },
        body: form,
        readText: (json) => text(json?.text) || text(json?.data?.text),
      };
    });
  },
};

export const { runVision, runAudio } = createRoutes(provider);
