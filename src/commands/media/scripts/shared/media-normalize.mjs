// Media inspection and conversion for the built-in media routes: what the file
// is (ffprobe), and a form the providers accept (ffmpeg, or sips on macOS).
// Outside programs get an argument list and never pass through a shell, so a
// file name is never read as a command.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

const MIB = 1024 * 1024;
export const IMAGE_MAX_BYTES = 8 * MIB;
export const IMAGE_MAX_SIDE = 4096;

const MIME_TYPES = {
  ".aac": "audio/aac",
  ".aif": "audio/aiff",
  ".aiff": "audio/aiff",
  ".avi": "video/x-msvideo",
  ".avif": "image/avif",
  ".bmp": "image/bmp",
  ".flac": "audio/flac",
  ".gif": "image/gif",
  ".heic": "image/heic",
  ".heif": "image/heif",
  ".jfif": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".jpg": "image/jpeg",
  ".m4a": "audio/mp4",
  ".m4v": "video/x-m4v",
  ".mkv": "video/x-matroska",
  ".mov": "video/quicktime",
  ".mp3": "audio/mpeg",
  ".mp4": "video/mp4",
  ".ogg": "audio/ogg",
  ".opus": "audio/ogg",
  ".png": "image/png",
  ".tif": "image/tiff",
  ".tiff": "image/tiff",
  ".wav": "audio/wav",
  ".webm": "video/webm",
  ".webp": "image/webp",
};

const extensionOf = (file) => path.extname(file).toLowerCase();

export const mimeTypeFor = (file) => MIME_TYPES[extensionOf(file)] ?? "application/octet-stream";

// Runs a program with its arguments; its failure becomes "<hint>：<its error text>".
export function runTool(program, args, hint) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { maxBuffer: 16 * MIB, windowsHide: true, encoding: "utf8" }, (error, stdout, stderr) => {
      if (!error) {
        resolve(stdout);
        return;
      }
      const detail = String(stderr ?? "").trim() || error.message;
      reject(new Error(hint ? `${hint}：${detail}` : detail));
    });
  });
}

const positive = (value) => {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : undefined;
};

// Size from the file system (a missing file fails), duration and picture size
// from ffprobe (left unknown when ffprobe fails).
export async function inspectMedia(file) {
  const { size } = await stat(file);
  const info = { size, duration: undefined, width: undefined, height: undefined };
  try {
    const output = await runTool("ffprobe", [
      "-v",
      "error",
      "-show_entries",
      "format=duration:stream=width,height",
      "-of",
      "json",
      file,
    ]);
    const probe = JSON.parse(output);
    info.duration = positive(probe?.format?.duration);
    const streams = Array.isArray(probe?.streams) ? probe.streams : [];
    const picture = streams.find((stream) => positive(stream?.width) && positive(stream?.height));
    if (picture) {
      info.width = Number(picture.width);
      info.height = Number(picture.height);
    }
  } catch {
    // Without ffprobe the file is still sent; only the summary knows less.
  }
  return info;
}

// A prepared file: the input itself, or a converted copy in a temporary folder
// that remove() deletes (never the input).
function prepared(file, dir, converted) {
  return {
    path: file,
    fileName: path.basename(file),
    mimeType: mimeTypeFor(file),
    converted,
    remove: async () => {
      if (dir) await rm(dir, { recursive: true, force: true });
    },
  };
}

const unchanged = (file) => prepared(file, undefined, false);

// Converts into <name> inside a new temporary folder; the folder goes again
// when the conversion fails.
async function convertInto(prefix, name, convert) {
  const dir = await mkdtemp(path.join(os.tmpdir(), prefix));
  const output = path.join(dir, name);
  try {
    await convert(output);
  } catch (error) {
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
  return prepared(output, dir, true);
}

const PLAIN_IMAGES = new Set([".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp"]);

function longerSide(info) {
  if (!info?.width || !info?.height) return undefined;
  return Math.max(info.width, info.height);
}

export function imageProfile(size = 0, side = 0) {
  if (size > 20 * MIB || side > 7000) return { side: 2048, sipsQuality: 70, ffmpegQuality: 5 };
  if (size > 12 * MIB || side > 5000) return { side: 2560, sipsQuality: 78, ffmpegQuality: 4 };
  if (size > 8 * MIB || side > 4096) return { side: 4096, sipsQuality: 85, ffmpegQuality: 3 };
  return { side: 4096, sipsQuality: 88, ffmpegQuality: 2 };
}

export function scaleFilter(side, info) {
  const landscape = !info?.width || !info?.height || info.width >= info.height;
  return landscape ? `scale=${side}:-2` : `scale=-2:${side}`;
}

const IMAGE_TOOL_HINT = "图片格式转换失败，请确认系统已安装 ffmpeg 或 macOS 自带 sips 可用";

// Images go up as they are when the provider can take them: a common format
// within 8 MiB and 4096 pixels. Anything else becomes a JPEG within those.
export async function prepareImage(file, info) {
  const side = longerSide(info);
  const withinLimits =
    (info?.size === undefined || info.size <= IMAGE_MAX_BYTES) && (side === undefined || side <= IMAGE_MAX_SIDE);
  if (PLAIN_IMAGES.has(extensionOf(file)) && withinLimits) return unchanged(file);

  const profile = imageProfile(info?.size ?? 0, side ?? 0);
  const image = await convertInto("openclaw-image-normalize-", "image.jpg", async (output) => {
    if (process.platform === "darwin") {
      try {
        await runTool("sips", [
          "--resampleHeightWidthMax",
          String(profile.side),
          "-s",
          "format",
          "jpeg",
          "-s",
          "formatOptions",
          String(profile.sipsQuality),
          file,
          "--out",
          output,
        ]);
        return;
      } catch {
        // ffmpeg below is the second way.
      }
    }
    await runTool(
      "ffmpeg",
      [
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-i",
        file,
        "-vf",
        scaleFilter(profile.side, info),
        "-q:v",
        String(profile.ffmpegQuality),
        "-frames:v",
        "1",
        output,
      ],
      IMAGE_TOOL_HINT,
    );
  });

  let after;
  try {
    after = await inspectMedia(image.path);
  } catch {
    after = {};
  }
  const afterSide = longerSide(after);
  if (after.size === undefined || after.size > IMAGE_MAX_BYTES || (afterSide ?? 0) > IMAGE_MAX_SIDE) {
    await image.remove();
    const size =
      after.size === undefined ? "压缩后文件仍然过大" : `压缩后文件大小约 ${(after.size / MIB).toFixed(2)} MB`;
    const resolution = after.width && after.height ? `，分辨率约 ${after.width}x${after.height}` : "";
    throw new Error(`图片预处理后仍超出限制：${size}${resolution}。请手动压缩图片后再试。`);
  }
  return image;
}

const PLAIN_VIDEOS = new Set([".mp4", ".mov", ".m4v", ".webm", ".avi"]);

export async function prepareVideo(file) {
  if (PLAIN_VIDEOS.has(extensionOf(file))) return unchanged(file);
  return convertInto("openclaw-video-normalize-", "video.mp4", (output) =>
    runTool(
      "ffmpeg",
      [
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-i",
        file,
        "-c:v",
        "libx264",
        "-pix_fmt",
        "yuv420p",
        "-preset",
        "veryfast",
        "-crf",
        "23",
        "-movflags",
        "+faststart",
        "-c:a",
        "aac",
        "-b:a",
        "128k",
        output,
      ],
      "视频格式转换失败，请确认系统已安装 ffmpeg",
    ),
  );
}

// Mono 16 kHz 16-bit PCM: what every provider's transcription accepts.
const toWav = (file, hint) => (output) =>
  runTool(
    "ffmpeg",
    [
      "-hide_banner",
      "-loglevel",
      "error",
      "-y",
      "-i",
      file,
      "-vn",
      "-sn",
      "-dn",
      "-ac",
      "1",
      "-ar",
      "16000",
      "-c:a",
      "pcm_s16le",
      output,
    ],
    hint,
  );

export async function prepareAudio(file) {
  if (extensionOf(file) === ".wav") return unchanged(file);
  return convertInto(
    "openclaw-audio-normalize-",
    "audio.wav",
    toWav(file, "音频格式转换失败，请确认系统已安装 ffmpeg"),
  );
}

export const extractAudioTrack = (video) =>
  convertInto("openclaw-video-audio-", "audio.wav", toWav(video, "视频音轨提取失败，请确认系统已安装 ffmpeg"));

export async function toDataUrl(media) {
  const bytes = await readFile(media.path);
  return `data:${media.mimeType};base64,${bytes.toString("base64")}`;
}

// How many keyframes describe a video of this length.
export function keyframeCount(duration) {
  if (!duration) return 4;
  if (duration <= 10) return 3;
  if (duration <= 30) return 4;
  if (duration <= 90) return 6;
  if (duration <= 300) return 8;
  return 10;
}

// Spreads n frames over segments of about 30 s each, evenly inside each
// segment, so that a long video is summarised part by part.
export function planFrames(count, duration) {
  if (!duration) {
    return {
      segmentCount: 1,
      frames: Array.from({ length: count }, (_, index) => ({ time: 2 * index, segment: 0 })),
    };
  }
  const segmentCount = Math.max(1, Math.min(count, Math.ceil(duration / 30)));
  const length = duration / segmentCount;
  const frames = [];
  for (let segment = 0; segment < segmentCount; segment += 1) {
    const remaining = count - frames.length;
    if (remaining <= 0) break;
    const inSegment = Math.max(1, Math.ceil(remaining / (segmentCount - segment)));
    const start = segment * length;
    const end = segment === segmentCount - 1 ? duration : (segment + 1) * length;
    const usable = Math.max(0.5, end - start);
    for (let k = 0; k < inSegment && frames.length < count; k += 1) {
      const time = Math.min(duration, Math.max(0, start + (usable * (k + 1)) / (inSegment + 1)));
      frames.push({ time, segment });
    }
  }
  return { segmentCount, frames };
}

export function frameCaption(number, time, segment, segmentCount) {
  const at = time.toFixed(1);
  if (segmentCount > 1) {
    return `这是同一视频抽取的第 ${number} 帧，位于第 ${segment + 1}/${segmentCount} 段，时间点约 ${at} 秒。`;
  }
  return `这是同一视频抽取的第 ${number} 帧，时间点约 ${at} 秒。`;
}

async function probeDuration(file) {
  try {
    const output = await runTool("ffprobe", [
      "-v",
      "error",
      "-show_entries",
      "format=duration",
      "-of",
      "default=noprint_wrappers=1:nokey=1",
      file,
    ]);
    return positive(output.trim());
  } catch {
    return undefined;
  }
}

const seconds = (time) => String(Number(time.toFixed(3)));

// Extracts the planned frames as frame-<n>.jpg into a temporary folder.
// Result: { frames: [{ path, number, time, segment, caption }], segmentCount, remove }.
export async function extractFrames(video, count) {
  const plan = planFrames(count, await probeDuration(video));
  const dir = await mkdtemp(path.join(os.tmpdir(), "openclaw-video-frames-"));
  const remove = () => rm(dir, { recursive: true, force: true });
  const frames = [];
  try {
    for (const [index, { time, segment }] of plan.frames.entries()) {
      const number = index + 1;
      const output = path.join(dir, `frame-${number}.jpg`);
      await runTool(
        "ffmpeg",
        [
          "-hide_banner",
          "-loglevel",
          "error",
          "-y",
          "-ss",
          seconds(time),
          "-i",
          video,
          "-frames:v",
          "1",
          "-q:v",
          "2",
          output,
        ],
        "视频抽帧失败，请确认系统已安装 ffmpeg",
      );
      frames.push({
        path: output,
        mimeType: "image/jpeg",
        number,
        time,
        segment,
        caption: frameCaption(number, time, segment, plan.segmentCount),
      });
    }
  } catch (error) {
    await remove();
    throw error;
  }
  return { frames, segmentCount: plan.segmentCount, remove };
}
