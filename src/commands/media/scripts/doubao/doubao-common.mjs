// Doubao on Volcengine Ark: everything goes through the Responses API, and
// transcription too is a model answer, so it tries each audio candidate.
import { toDataUrl } from "../shared/media-normalize.mjs";
import { bearer, createRoutes, jsonRequest, tryCandidates } from "../shared/media-runner.mjs";

const LITE = "doubao-seed-2-0-lite-260428";
const MINI = "doubao-seed-2-0-mini-260428";
const PRO = "doubao-seed-2-0-pro-260215";

const text = (value) => (typeof value === "string" ? value.trim() : "");
const textPart = (value) => ({ type: "input_text", text: value });
const imagePart = (url) => ({ type: "input_image", image_url: url });
const withTranscript = (parts, transcript) => (transcript ? [...parts, textPart(transcript)] : parts);

const NOT_ACTIVATED_WORDS = [
  "未激活",
  "未开通",
  "请先开通",
  "开通模型",
  "activate",
  "activated",
  "activation",
  "not activated",
  "not open",
];

const notActivated = (failure) => {
  const lower = failure.text.toLowerCase();
  return (
    NOT_ACTIVATED_WORDS.some((word) => lower.includes(word)) ||
    /model[\s\S]*available/.test(lower) ||
    /service[\s\S]*available/.test(lower)
  );
};

export const provider = {
  key: "doubao",
  label: "豆包（火山方舟）",
  mediaLabels: { image: "豆包图片", video: "豆包视频", audio: "豆包音频" },
  defaultBaseUrl: "https://ark.cn-beijing.volces.com/api/v3",
  timeoutMs: 120_000,
  missingKeyText: "未配置豆包 API Key，请先在管理台多模态内置脚本设置中填写。",
  defaults: { image: LITE, video: LITE, audio: LITE },
  candidates(kind, settings) {
    if (kind === "image") return [settings.imageModel, LITE, MINI, PRO];
    if (kind === "video") return [settings.videoModel, LITE, MINI, PRO, settings.imageModel];
    return [settings.audioModel, LITE, MINI];
  },
  visionContent: ({ kind, dataUrl, prompt }) => [
    kind === "video" ? { type: "input_video", video_url: dataUrl, fps: 1 } : imagePart(dataUrl),
    textPart(prompt),
  ],
  framesContent: ({ frames, prompt, transcript }) =>
    withTranscript(
      [...frames.flatMap((frame) => [imagePart(frame.dataUrl), textPart(frame.caption)]), textPart(prompt)],
      transcript,
    ),
  mergeContent: ({ prompt, summaries, transcript }) =>
    withTranscript([textPart(prompt), textPart(summaries)], transcript),
  request: (ctx, model, content) =>
    jsonRequest(`${ctx.settings.baseUrl}/responses`, bearer(ctx.settings.apiKey), {
      model,
      input: [{ role: "user", content }],
      thinking: { type: "disabled" },
    }),
  // A response can come back with status 200 and still have failed.
  refusal: (json) =>
    json?.status === "failed" ? { status: 400, message: text(json?.error?.message) || "响应生成失败" } : undefined,
  readText(json) {
    if (text(json?.output_text)) return text(json.output_text);
    const items = Array.isArray(json?.output) ? json.output : [];
    return items
      .flatMap((item) => (Array.isArray(item?.content) ? item.content : []))
      .map((part) => text(part?.text))
      .filter(Boolean)
      .join("\n");
  },
  // An Ark account starts with no model enabled: when that is why every model
  // failed, say which models to enable rather than listing the failures.
  summariseFailures(ctx, failures) {
    if (failures.every(notActivated)) {
      const tried = failures.length ? `（${failures.map((failure) => failure.model).join("、")}）` : "";
      return `${ctx.mediaLabel}识别失败：当前火山方舟账号尚未开通可用模型${tried}。请前往火山方舟控制台的“模型推理”至少开通其中一个模型，然后重试。`;
    }
    return failures
      .slice(0, 3)
      .map((failure) => `${failure.model}: ${failure.text}`)
      .join(" | ");
  },
  async transcribe(ctx, audio, language) {
    const content = [
      { type: "input_audio", audio_url: await toDataUrl(audio) },
      textPart(`请识别这段音频内容，直接输出完整转写文本。${language ? `已知语种：${language}。` : ""}`),
    ];
    return tryCandidates(ctx, provider.candidates("audio", ctx.settings), (model) =>
      provider.request(ctx, model, content),
    );
  },
};

export const { runVision, runAudio } = createRoutes(provider);
