// The pure parts of the media scripts: the keyframe plan, the media summary,
// the failure texts and the retry rule.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  frameCaption,
  imageProfile,
  keyframeCount,
  mimeTypeFor,
  planFrames,
  scaleFilter,
} from "../../src/commands/media/scripts/shared/media-normalize.mjs";
import { parseMaxChars, uniqueModels } from "../../src/commands/media/scripts/shared/media-runner.mjs";
import {
  apiFailureText,
  finalFailureText,
  isRetryable,
  mediaSummary,
  runtimeFailureText,
} from "../../src/commands/media/scripts/shared/provider-errors.mjs";

const captionsOf = (count, duration) => {
  const plan = planFrames(count, duration);
  return plan.frames.map((frame, index) => frameCaption(index + 1, frame.time, frame.segment, plan.segmentCount));
};

describe("keyframe plan", () => {
  test("a_95_second_video_gives_8_frames_in_4_segments_of_2", () => {
    assert.equal(keyframeCount(95), 8);
    const plan = planFrames(8, 95);
    assert.equal(plan.segmentCount, 4);
    assert.deepEqual(
      plan.frames.map((frame) => frame.segment),
      [0, 0, 1, 1, 2, 2, 3, 3],
    );
    // Each segment lasts 23.75 s; its two frames lie at a third and two thirds of it.
    assert.deepEqual(
      plan.frames.map((frame) => frame.time.toFixed(1)),
      ["7.9", "15.8", "31.7", "39.6", "55.4", "63.3", "79.2", "87.1"],
    );
    assert.deepEqual(captionsOf(8, 95), [
      "这是同一视频抽取的第 1 帧，位于第 1/4 段，时间点约 7.9 秒。",
      "这是同一视频抽取的第 2 帧，位于第 1/4 段，时间点约 15.8 秒。",
      "这是同一视频抽取的第 3 帧，位于第 2/4 段，时间点约 31.7 秒。",
      "这是同一视频抽取的第 4 帧，位于第 2/4 段，时间点约 39.6 秒。",
      "这是同一视频抽取的第 5 帧，位于第 3/4 段，时间点约 55.4 秒。",
      "这是同一视频抽取的第 6 帧，位于第 3/4 段，时间点约 63.3 秒。",
      "这是同一视频抽取的第 7 帧，位于第 4/4 段，时间点约 79.2 秒。",
      "这是同一视频抽取的第 8 帧，位于第 4/4 段，时间点约 87.1 秒。",
    ]);
  });

  test("a_video_without_duration_gives_4_frames_two_seconds_apart_in_one_segment", () => {
    assert.equal(keyframeCount(undefined), 4);
    const plan = planFrames(4, undefined);
    assert.equal(plan.segmentCount, 1);
    assert.deepEqual(
      plan.frames.map((frame) => frame.time),
      [0, 2, 4, 6],
    );
    assert.equal(captionsOf(4, undefined)[3], "这是同一视频抽取的第 4 帧，时间点约 6.0 秒。");
  });

  test("frame_counts_follow_the_length_and_never_exceed_it", () => {
    const cases = [
      [5, 3],
      [10, 3],
      [30, 4],
      [90, 6],
      [300, 8],
      [301, 10],
    ];
    for (const [duration, count] of cases) {
      assert.equal(keyframeCount(duration), count, `${duration} s`);
      const { frames } = planFrames(count, duration);
      assert.equal(frames.length, count, `${duration} s`);
      assert.ok(frames.every((frame) => frame.time >= 0 && frame.time <= duration));
    }
    // A 1-second clip still spreads its frames over at least half a second.
    assert.equal(planFrames(3, 1).segmentCount, 1);
    // More segments than frames are never planned: 10 frames over 20 minutes.
    const long = planFrames(10, 1200);
    assert.equal(long.segmentCount, 10);
    assert.equal(long.frames.length, 10);
  });
});

describe("media preparation choices", () => {
  test("compression_profile_and_scale_filter_follow_size_and_shape", () => {
    const MIB = 1024 * 1024;
    assert.deepEqual(imageProfile(25 * MIB, 6000), { side: 2048, sipsQuality: 70, ffmpegQuality: 5 });
    assert.deepEqual(imageProfile(13 * MIB, 0), { side: 2560, sipsQuality: 78, ffmpegQuality: 4 });
    assert.deepEqual(imageProfile(1 * MIB, 4500), { side: 4096, sipsQuality: 85, ffmpegQuality: 3 });
    assert.deepEqual(imageProfile(1 * MIB, 1000), { side: 4096, sipsQuality: 88, ffmpegQuality: 2 });
    assert.equal(scaleFilter(2048, { width: 6000, height: 4000 }), "scale=2048:-2");
    assert.equal(scaleFilter(2048, { width: 3000, height: 4000 }), "scale=-2:2048");
    assert.equal(scaleFilter(2048, { width: 3000 }), "scale=2048:-2");
    assert.equal(mimeTypeFor("/a/b.JPG"), "image/jpeg");
    assert.equal(mimeTypeFor("/a/b.opus"), "audio/ogg");
    assert.equal(mimeTypeFor("/a/b.xyz"), "application/octet-stream");
  });

  test("max_chars_and_candidate_lists_are_read_leniently", () => {
    for (const [value, expected] of [
      ["50", 50],
      [" 7 ", 7],
      ["", undefined],
      ["0", undefined],
      ["-3", undefined],
      ["abc", undefined],
    ]) {
      assert.equal(parseMaxChars(value), expected, JSON.stringify(value));
    }
    assert.deepEqual(uniqueModels([" a ", "b", "", "a", undefined, "c", "b"]), ["a", "b", "c"]);
  });
});

describe("failure texts", () => {
  const ctx = {
    mediaLabel: "智谱图片",
    providerLabel: "智谱",
    summary: mediaSummary({ size: 3 * 1024 * 1024, width: 1000, height: 800 }),
    converted: false,
  };

  test("media_summary_names_size_length_and_resolution", () => {
    assert.equal(ctx.summary, "当前媒体信息：文件大小约 3.00 MB，分辨率 1000x800。");
    assert.equal(mediaSummary({ size: 512, duration: 95 }), "当前媒体信息：文件大小约 512 B，时长约 1 分 35 秒。");
    assert.equal(
      mediaSummary({ size: 20 * 1024, duration: 64.5 }),
      "当前媒体信息：文件大小约 20.0 KB，时长约 1 分 4.5 秒。",
    );
    assert.equal(mediaSummary({ size: 2048, duration: 12.34 }), "当前媒体信息：文件大小约 2.00 KB，时长约 12.3 秒。");
    assert.equal(mediaSummary(undefined), "");
  });

  test("api_failures_are_worded_by_status_and_message", () => {
    const cases = [
      [
        { status: 401, message: "whatever" },
        "智谱图片识别失败：智谱 API Key 无效、已过期，或当前账号没有该模型权限。请在管理台“多模态内置脚本配置”中更新 API Key。当前模型：m。" +
          ctx.summary,
      ],
      [{ status: 400, message: "Invalid_API-Key given" }, /API Key 无效/],
      [{ status: 413, message: "x" }, `智谱图片识别失败：文件体积过大，接口拒绝处理。${ctx.summary}当前模型：m。`],
      [
        { status: 429, message: "Too Many Requests" },
        "智谱图片识别失败：模型当前繁忙或触发限流。当前模型：m。建议稍后重试，或切换到同能力的其他模型。",
      ],
      [
        { status: 400, message: "Video codec unsupported" },
        `智谱图片识别失败：当前文件格式、封装或编码不被接口接受。${ctx.summary}建议改用更常见的格式后再试。`,
      ],
      [
        { status: 400, message: "" },
        `智谱图片识别失败：接口返回参数错误。请检查模型是否支持当前媒体类型。 当前模型：m。${ctx.summary}`,
      ],
      [{ status: 500, message: "HTTP 500" }, `智谱图片识别失败：HTTP 500。当前模型：m。${ctx.summary}`],
    ];
    for (const [failure, expected] of cases) {
      const text = apiFailureText(ctx, { ...failure, model: "m" });
      if (expected instanceof RegExp) assert.match(text, expected);
      else assert.equal(text, expected);
    }
  });

  test("a_429_answer_is_not_retryable_but_network_failures_are", () => {
    const busy = apiFailureText(ctx, { status: 429, message: "rate limited", model: "glm-4v-flash" });
    assert.equal(isRetryable(busy), false);
    for (const raw of [
      "fetch failed",
      "read ECONNRESET",
      "The operation was aborted due to timeout",
      "Service Temporarily Unavailable",
    ]) {
      assert.equal(isRetryable(raw), true, raw);
    }
  });

  test("exceptions_get_the_runtime_wording_and_labelled_texts_pass_unchanged", () => {
    assert.equal(
      runtimeFailureText(ctx, { text: "fetch failed" }),
      `智谱图片识别失败：无法连接智谱接口。请检查网络、代理和 Base URL 配置。${ctx.summary}`,
    );
    assert.equal(
      runtimeFailureText(ctx, { text: "x", aborted: true, model: "m" }),
      `智谱图片识别失败：请求超时。当前模型：m。${ctx.summary}建议缩短媒体时长、降低体积，或稍后重试。`,
    );
    assert.equal(
      runtimeFailureText(ctx, { text: "图片格式转换失败，请确认系统已安装 ffmpeg 或 macOS 自带 sips 可用：boom" }),
      "智谱图片预处理失败：图片格式转换失败，请确认系统已安装 ffmpeg 或 macOS 自带 sips 可用：boom。请先确认本机已安装并可调用对应的媒体工具。",
    );
    assert.equal(
      runtimeFailureText({ ...ctx, converted: true }, { text: "Unsupported codec" }),
      `智谱图片识别失败：当前文件格式或编码不受支持。脚本已尝试自动转码/归一化。${ctx.summary}`,
    );
    const built = "智谱图片识别失败：模型未返回有效文本。当前模型：m。";
    assert.equal(finalFailureText(ctx, { text: built }), built);
  });
});
