// The run flows every provider's media routes share: settings, the command line,
// trying candidate models with retries, the keyframe fallback for videos, and
// the result contract (text on stdout and exit 0, or one line on stderr and exit 1).
// What differs per provider (defaults, request forms, reading the answer) comes
// from the provider object its common module passes to createRoutes.
import { readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import {
  extractAudioTrack,
  extractFrames,
  inspectMedia,
  keyframeCount,
  prepareAudio,
  prepareImage,
  prepareVideo,
  toDataUrl,
} from "./media-normalize.mjs";
import {
  apiFailureText,
  emptyAnswerText,
  finalFailureText,
  isLabelled,
  isRetryable,
  mediaSummary,
  noModelText,
} from "./provider-errors.mjs";

const ATTEMPTS = 3;
const RETRY_STEP_MS = 600;

const DEFAULT_PROMPTS = {
  image: "请描述这张图片的主要内容、关键信息和细节。",
  video: "请描述这个视频的主要内容、场景变化和重点信息。",
};
const SEGMENT_PROMPT = (number, count) =>
  `请先总结视频第 ${number}/${count} 段的主要内容、场景变化、人物动作和关键信息，保持简洁但不要遗漏重点。`;
const MERGE_PROMPT =
  "请根据以下各分段摘要，整合成一个完整的视频理解结果，覆盖主要内容、时间推进、场景变化、人物动作和重点信息；如果信息不足请明确说明。";
const FRAMES_PROMPT =
  "视频原生理解失败。请结合这些分段关键帧，综合描述这个视频的主要内容、场景变化、人物动作和重点信息。如果关键信息无法从关键帧确认，请明确说明。";
const MERGE_TRANSCRIPT = "以下是整个视频音轨的转写内容，可辅助最终总结：";
const FRAMES_TRANSCRIPT = "以下是从视频音轨中提取的转写内容，可结合关键帧一起理解：";

const text = (value) => (typeof value === "string" ? value.trim() : "");

// The state folder as the manager itself finds it: OPENCLAW_STATE_DIR, else
// ~/.openclaw. OPENCLAW_HOME is not consulted: OpenClaw reads it as the
// user's home, not as the state folder.
export function stateDir(env = process.env) {
  const configured = text(env.OPENCLAW_STATE_DIR);
  if (configured) return configured;
  return path.join(os.homedir(), ".openclaw");
}

// The route's settings from manager-settings.json; a missing file is empty.
export async function loadSettings(provider, env = process.env) {
  let document = {};
  try {
    document = JSON.parse(await readFile(path.join(stateDir(env), "manager-settings.json"), "utf8"));
  } catch (error) {
    if (error?.code !== "ENOENT") throw error;
  }
  const all = document?.multimodalBuiltinProviders;
  const own = all && typeof all === "object" ? all[provider.key] : undefined;
  const entry = own && typeof own === "object" ? own : {};
  const configuredUrl = text(entry.baseUrl).replace(/\/+$/, "");
  return {
    baseUrl: provider.baseUrl ? provider.baseUrl(configuredUrl) : configuredUrl || provider.defaultBaseUrl,
    apiKey: text(entry.apiKey),
    imageModel: text(entry.imageModel) || provider.defaults.image,
    videoModel: text(entry.videoModel) || provider.defaults.video,
    audioModel: text(entry.audioModel) || provider.defaults.audio,
  };
}

export function parseMaxChars(value) {
  const number = Number(text(value));
  if (!text(value) || !Number.isFinite(number) || number <= 0) return undefined;
  return Math.floor(number);
}

// Candidate models in order, blanks and repeats dropped.
export function uniqueModels(models) {
  const seen = new Set();
  const list = [];
  for (const model of models) {
    const name = text(model);
    if (name && !seen.has(name)) {
      seen.add(name);
      list.push(name);
    }
  }
  return list;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class RouteFailure extends Error {}

// One attempt of one request. request: { url, headers, body, readText? }.
// Result: { ok: true, text } or { ok: false, text, aborted }.
async function attempt(ctx, model, request) {
  try {
    const response = await fetch(request.url, {
      method: "POST",
      headers: request.headers,
      body: request.body,
      signal: AbortSignal.timeout(ctx.provider.timeoutMs),
      // A redirect would carry the key to wherever it points; the providers'
      // APIs answer in place, so one is a failure like any other status.
      redirect: "manual",
    });
    const body = await response.text();
    let json = null;
    try {
      json = JSON.parse(body);
    } catch {
      // An unreadable body counts as none.
    }
    if (response.status < 200 || response.status > 299) {
      const message = text(json?.error?.message) || text(json?.message) || `HTTP ${response.status}`;
      return { ok: false, text: apiFailureText(ctx, { status: response.status, message, model }) };
    }
    const refused = ctx.provider.refusal?.(json);
    if (refused) return { ok: false, text: apiFailureText(ctx, { ...refused, model }) };
    const answer = (request.readText ?? ctx.provider.readText)(json);
    if (!answer) return { ok: false, text: emptyAnswerText(ctx.mediaLabel, model) };
    return { ok: true, text: answer };
  } catch (error) {
    const aborted = error?.name === "TimeoutError" || error?.name === "AbortError";
    return { ok: false, text: String(error?.message ?? error), aborted };
  }
}

// Up to three attempts of one model; a retryable failure waits 600 ms times
// the attempt number. Result: { ok: true, text } or { ok: false, text } with
// the final failure text.
export async function tryModel(ctx, model, buildRequest) {
  let last;
  for (let number = 1; number <= ATTEMPTS; number += 1) {
    last = await attempt(ctx, model, buildRequest(model));
    if (last.ok) return last;
    if (number === ATTEMPTS || !isRetryable(last.text)) break;
    await sleep(RETRY_STEP_MS * number);
  }
  return { ok: false, text: finalFailureText(ctx, { text: last.text, aborted: last.aborted, model }) };
}

// The first candidate that answers wins; when all fail, the first three failures.
export async function tryCandidates(ctx, models, buildRequest) {
  const failures = [];
  for (const model of uniqueModels(models)) {
    const result = await tryModel(ctx, model, buildRequest);
    if (result.ok) return { ...result, model };
    failures.push({ model, text: result.text });
  }
  if (ctx.provider.summariseFailures) return { ok: false, text: ctx.provider.summariseFailures(ctx, failures) };
  if (!failures.length) return { ok: false, text: noModelText(ctx.mediaLabel) };
  return {
    ok: false,
    text: failures
      .slice(0, 3)
      .map((failure) => `${failure.model}: ${failure.text}`)
      .join(" | "),
  };
}

// The context of one medium: labels, settings and what the failure texts add.
function context(provider, settings, kind, info, converted = false) {
  return {
    provider,
    settings,
    kind,
    mediaLabel: provider.mediaLabels[kind],
    providerLabel: provider.label,
    summary: mediaSummary(info),
    converted,
  };
}

function finish(code, output, secret) {
  // The key is never shown, whatever a provider echoes back.
  let shown = output;
  if (secret) shown = shown.split(secret).join("***");
  // A failure is one line, even when a tool or a provider answered with several.
  if (code !== 0) shown = `${shown.replace(/\s*[\r\n]+\s*/g, " ").trim()}\n`;
  const stream = code === 0 ? process.stdout : process.stderr;
  stream.write(shown, () => {
    process.exitCode = code;
  });
}

function cut(answer, maxChars) {
  const trimmed = answer.trim();
  return maxChars ? trimmed.slice(0, maxChars) : trimmed;
}

async function transcript(provider, settings, video) {
  let track;
  try {
    track = await extractAudioTrack(video);
    const result = await provider.transcribe(context(provider, settings, "audio", undefined, true), track, "");
    return result.ok ? result.text.trim() : "";
  } catch {
    return "";
  } finally {
    await track?.remove();
  }
}

// Describes a video from keyframes when the model would not take the video.
async function keyframeFallback(ctx, videoPath, duration, prompt) {
  const { provider, settings } = ctx;
  const extracted = await extractFrames(videoPath, keyframeCount(duration));
  try {
    const heard = await transcript(provider, settings, videoPath);
    const frames = [];
    for (const frame of extracted.frames) frames.push({ ...frame, dataUrl: await toDataUrl(frame) });
    const models = provider.candidates("video", settings);
    const ask = async (content) => {
      const result = await tryCandidates(ctx, models, (model) => provider.request(ctx, model, content));
      if (!result.ok) throw new RouteFailure(result.text);
      return result.text;
    };

    if (frames.length >= 6 && extracted.segmentCount > 1) {
      const summaries = [];
      for (let segment = 0; segment < extracted.segmentCount; segment += 1) {
        const own = frames.filter((frame) => frame.segment === segment);
        const segmentPrompt = prompt || SEGMENT_PROMPT(segment + 1, extracted.segmentCount);
        const answer = await ask(provider.framesContent({ frames: own, prompt: segmentPrompt }));
        summaries.push(`第 ${segment + 1} 段摘要：${answer}`);
      }
      return await ask(
        provider.mergeContent({
          prompt: prompt || MERGE_PROMPT,
          summaries: summaries.join("\n\n"),
          transcript: heard ? `${MERGE_TRANSCRIPT}\n${heard}` : "",
        }),
      );
    }
    return await ask(
      provider.framesContent({
        frames,
        prompt: prompt || FRAMES_PROMPT,
        transcript: heard ? `${FRAMES_TRANSCRIPT}\n${heard}` : "",
      }),
    );
  } finally {
    await extracted.remove();
  }
}

function usage(scriptUrl, second) {
  const name = path.basename(fileURLToPath(scriptUrl));
  finish(1, `用法: ${name} <mediaPath> [${second}] [maxChars]`);
}

async function settingsOrFail(provider) {
  let settings;
  try {
    settings = await loadSettings(provider);
  } catch (error) {
    finish(1, String(error?.message ?? error));
    return undefined;
  }
  if (!settings.apiKey) {
    finish(1, provider.missingKeyText);
    return undefined;
  }
  return settings;
}

async function inspectOrNothing(file) {
  try {
    return await inspectMedia(file);
  } catch {
    return undefined;
  }
}

async function visionRun(provider, kind, scriptUrl, args) {
  const [media = "", promptArg = "", maxArg = ""] = args;
  if (!text(media)) return usage(scriptUrl, "prompt");
  const settings = await settingsOrFail(provider);
  if (!settings) return undefined;
  const maxChars = parseMaxChars(maxArg);
  const info = await inspectOrNothing(media);
  const ctx = context(provider, settings, kind, info);
  const prompt = text(promptArg);
  let prepared;
  try {
    prepared = kind === "image" ? await prepareImage(media, info) : await prepareVideo(media);
    ctx.converted = prepared.converted;
    const content = provider.visionContent({
      kind,
      dataUrl: await toDataUrl(prepared),
      prompt: prompt || DEFAULT_PROMPTS[kind],
    });
    const direct = await tryCandidates(ctx, provider.candidates(kind, settings), (model) =>
      provider.request(ctx, model, content),
    );
    if (direct.ok) return finish(0, cut(direct.text, maxChars), settings.apiKey);
    if (kind === "image") return finish(1, direct.text, settings.apiKey);

    let fallback;
    try {
      return finish(
        0,
        cut(await keyframeFallback(ctx, prepared.path, info?.duration, prompt), maxChars),
        settings.apiKey,
      );
    } catch (error) {
      fallback = String(error?.message ?? error);
    }
    return finish(
      1,
      `${ctx.mediaLabel}理解失败：原生视频识别失败（${direct.text}）；关键帧回退也失败（${fallback}）。${ctx.summary}`,
      settings.apiKey,
    );
  } catch (error) {
    return finish(1, finalFailureText(ctx, { text: String(error?.message ?? error) }), settings.apiKey);
  } finally {
    await prepared?.remove();
  }
}

async function audioRun(provider, scriptUrl, args) {
  const [media = "", language = "", maxArg = ""] = args;
  if (!text(media)) return usage(scriptUrl, "language");
  const settings = await settingsOrFail(provider);
  if (!settings) return undefined;
  const maxChars = parseMaxChars(maxArg);
  const info = await inspectOrNothing(media);
  const ctx = context(provider, settings, "audio", info);
  let prepared;
  try {
    prepared = await prepareAudio(media);
    ctx.converted = prepared.converted;
    const result = await provider.transcribe(ctx, prepared, text(language));
    if (result.ok) return finish(0, cut(result.text, maxChars), settings.apiKey);
    const failure = isLabelled(result.text, ctx.mediaLabel) ? result.text : finalFailureText(ctx, result);
    return finish(1, failure, settings.apiKey);
  } catch (error) {
    return finish(1, finalFailureText(ctx, { text: String(error?.message ?? error) }), settings.apiKey);
  } finally {
    await prepared?.remove();
  }
}

// The two run entry points of one provider, for its entry scripts.
export function createRoutes(provider) {
  return {
    runVision: (kind, scriptUrl, args) => visionRun(provider, kind, scriptUrl, args),
    runAudio: (scriptUrl, args) => audioRun(provider, scriptUrl, args),
  };
}

// The reading of a chat-completions answer's message member: a string, or a
// list of strings and objects with a text or content string.
export function messageText(value) {
  if (typeof value === "string") return value.trim();
  if (!Array.isArray(value)) return "";
  return value
    .map((item) => {
      if (typeof item === "string") return item;
      if (typeof item?.text === "string") return item.text;
      if (typeof item?.content === "string") return item.content;
      return undefined;
    })
    .filter((item) => item !== undefined)
    .join("\n")
    .trim();
}

export const bearer = (key) => ({ Authorization: `Bearer ${key}`, "Content-Type": "application/json" });

export const jsonRequest = (url, headers, body) => ({ url, headers, body: JSON.stringify(body) });

// The parts of the chat-completions requests. Zhipu and MiMo put the media
// before the prompt, Qwen the prompt before the media.
export function chatContent({ promptFirst, videoPart }) {
  const textPart = (value) => ({ type: "text", text: value });
  const imagePart = (url) => ({ type: "image_url", image_url: { url } });
  const framesOf = (frames) => frames.flatMap((frame) => [imagePart(frame.dataUrl), textPart(frame.caption)]);
  const withTranscript = (parts, transcript) => (transcript ? [...parts, textPart(transcript)] : parts);
  return {
    visionContent: ({ kind, dataUrl, prompt }) => {
      const media = kind === "video" ? videoPart(dataUrl) : imagePart(dataUrl);
      return promptFirst ? [textPart(prompt), media] : [media, textPart(prompt)];
    },
    framesContent: ({ frames, prompt, transcript }) =>
      withTranscript(
        promptFirst ? [textPart(prompt), ...framesOf(frames)] : [...framesOf(frames), textPart(prompt)],
        transcript,
      ),
    mergeContent: ({ prompt, summaries, transcript }) =>
      withTranscript([textPart(prompt), textPart(summaries)], transcript),
  };
}

// POST <base>/chat/completions with the model and one user message.
export const chatRequest = (ctx, model, content, headers = bearer(ctx.settings.apiKey), extra = {}) =>
  jsonRequest(`${ctx.settings.baseUrl}/chat/completions`, headers, {
    model,
    messages: [{ role: "user", content }],
    ...extra,
  });
