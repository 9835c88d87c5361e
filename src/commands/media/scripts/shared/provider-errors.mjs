// The texts a media route prints when it fails. OpenClaw shows them to the user
// as they are, so each one says what went wrong and what to do about it.

const KIB = 1024;

export function formatSize(bytes) {
  if (bytes < KIB) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / KIB;
  let unit = 0;
  while (value >= KIB && unit < units.length - 1) {
    value /= KIB;
    unit += 1;
  }
  return `${value.toFixed(value >= 10 ? 1 : 2)} ${units[unit]}`;
}

export function formatDuration(seconds) {
  if (seconds < 60) return `${seconds.toFixed(seconds >= 10 ? 1 : 2)} 秒`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  return `${minutes} 分 ${rest.toFixed(rest >= 10 ? 0 : 1)} 秒`;
}

const known = (value) => typeof value === "number" && Number.isFinite(value) && value > 0;

// What is known about the file, for the user to judge why a model refused it.
export function mediaSummary(info) {
  if (!info) return "";
  const parts = [];
  if (known(info.size)) parts.push(`文件大小约 ${formatSize(info.size)}`);
  if (known(info.duration)) parts.push(`时长约 ${formatDuration(info.duration)}`);
  if (known(info.width) && known(info.height)) parts.push(`分辨率 ${info.width}x${info.height}`);
  return parts.length ? `当前媒体信息：${parts.join("，")}。` : "";
}

export const modelText = (model) => (model ? `当前模型：${model}。` : "");

const RETRYABLE = [
  "429",
  "rate limit",
  "too many requests",
  "overload",
  "busy",
  "temporar",
  "timeout",
  "timed out",
  "fetch failed",
  "network",
  "socket",
  "econnreset",
  "connect",
];

export function isRetryable(text) {
  const lower = String(text).toLowerCase();
  return RETRYABLE.some((word) => lower.includes(word));
}

const containsAny = (text, words) => words.some((word) => text.includes(word));

const AUTH_WORDS = [
  "unauthorized",
  "forbidden",
  "auth",
  "authentication",
  "鉴权",
  "令牌",
  "token",
  "access denied",
  "accesskey",
];
const TOO_LARGE_WORDS = ["too large", "payload too large", "request entity too large", "超出", "超过限制"];
const BUSY_WORDS = ["rate limit", "too many requests", "overload", "busy", "繁忙", "限流"];
const API_FORMAT_WORDS = [
  "not supported",
  "unsupported",
  "invalid file format",
  "format is not supported",
  "unsupported format",
  "codec",
];

// Builds the text of an answer with an error status (or an unusable answer).
// ctx: { mediaLabel, providerLabel, summary, converted }.
export function apiFailureText(ctx, { status, message, model }) {
  const label = ctx.mediaLabel;
  const summary = ctx.summary ?? "";
  const text = message ?? "";
  const lower = text.toLowerCase();
  const mt = modelText(model);
  if (
    status === 401 ||
    status === 403 ||
    /api[\s_-]?key/.test(lower) ||
    /invalid[\s_-]*api[\s_-]*key/.test(lower) ||
    containsAny(lower, AUTH_WORDS)
  ) {
    return (
      `${label}识别失败：${ctx.providerLabel} API Key 无效、已过期，或当前账号没有该模型权限。` +
      "请在管理台“多模态内置脚本配置”中更新 API Key。" +
      mt +
      summary
    );
  }
  if (status === 413 || containsAny(lower, TOO_LARGE_WORDS)) {
    return `${label}识别失败：文件体积过大，接口拒绝处理。${summary}${mt}`;
  }
  if (status === 429 || containsAny(lower, BUSY_WORDS)) {
    return `${label}识别失败：模型当前繁忙或触发限流。${mt}建议稍后重试，或切换到同能力的其他模型。`;
  }
  if (containsAny(lower, API_FORMAT_WORDS)) {
    const converted = ctx.converted ? "脚本已尝试自动转码/归一化后再上传。" : "";
    return `${label}识别失败：当前文件格式、封装或编码不被接口接受。${converted}${summary}建议改用更常见的格式后再试。`;
  }
  if (status === 400) {
    return `${label}识别失败：接口返回参数错误。${text || "请检查模型是否支持当前媒体类型。"} ${mt}${summary}`.trim();
  }
  return `${label}识别失败：${text || `HTTP ${status ?? "unknown"}`}。${mt}${summary}`.trim();
}

const TIMEOUT_WORDS = ["aborted", "timeout", "timed out", "超时"];
const NETWORK_WORDS = ["fetch failed", "network", "socket", "econnreset", "enotfound", "connect"];
const TOOL_WORDS = ["ffmpeg", "ffprobe", "sips"];
const RUNTIME_FORMAT_WORDS = ["not supported", "unsupported", "invalid file format", "codec"];

// A sentence of its own inside a text that adds its own full stop.
const clause = (text) => text.replace(/[。.]+$/u, "");

// Builds the text of an exception (time-out, network, an outside tool).
export function runtimeFailureText(ctx, { text, aborted = false, model }) {
  const label = ctx.mediaLabel;
  const summary = ctx.summary ?? "";
  const raw = String(text ?? "").trim();
  const lower = raw.toLowerCase();
  const mt = modelText(model);
  if (aborted || containsAny(lower, TIMEOUT_WORDS)) {
    return `${label}识别失败：请求超时。${mt}${summary}建议缩短媒体时长、降低体积，或稍后重试。`;
  }
  if (containsAny(lower, NETWORK_WORDS)) {
    return `${label}识别失败：无法连接${ctx.providerLabel}接口。请检查网络、代理和 Base URL 配置。${summary}`;
  }
  if (containsAny(lower, TOOL_WORDS)) {
    return `${label}预处理失败：${clause(raw)}。请先确认本机已安装并可调用对应的媒体工具。`;
  }
  if (containsAny(lower, RUNTIME_FORMAT_WORDS)) {
    const converted = ctx.converted ? "脚本已尝试自动转码/归一化。" : "";
    return `${label}识别失败：当前文件格式或编码不受支持。${converted}${summary}`;
  }
  return `${label}识别失败：${clause(raw)}。${mt}${summary}`.trim();
}

export const isLabelled = (text, mediaLabel) => String(text).includes(`${mediaLabel}识别失败`);

// A text already built for this medium passes on as it is; anything else is an
// exception's own text and gets the runtime wording.
export function finalFailureText(ctx, { text, aborted, model }) {
  if (isLabelled(text, ctx.mediaLabel)) return String(text);
  return runtimeFailureText(ctx, { text, aborted, model });
}

export const emptyAnswerText = (mediaLabel, model) => `${mediaLabel}识别失败：模型未返回有效文本。${modelText(model)}`;

export const noModelText = (mediaLabel) => `${mediaLabel}识别失败：没有可用模型。`;
