// The media routes run as OpenClaw runs them: the command line, the settings,
// media preparation, candidate models and retries, and the video fallback,
// against a provider faked on 127.0.0.1.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";

import { ENTRY_SCRIPTS, chatAnswer, makeSandbox, partTypes, runScript, startProvider, textsOf } from "./harness.mjs";

const KEY = "sk-test-secret-0123456789";
const MIB = 1024 * 1024;

describe("command line and settings", () => {
  let box;
  before(async () => {
    box = await makeSandbox();
  });
  after(() => box.remove());

  test("every_route_without_a_media_path_prints_its_usage_line_and_exits_1", async () => {
    // A blank path counts as none.
    for (const [index, script] of ENTRY_SCRIPTS.entries()) {
      const result = await runScript(script, index % 2 ? [] : ["  "], box.env);
      const name = script.split("/")[1];
      const second = name.includes("audio") ? "language" : "prompt";
      assert.equal(result.code, 1, script);
      assert.equal(result.stdout, "");
      assert.equal(result.stderr, `用法: ${name} <mediaPath> [${second}] [maxChars]\n`, script);
    }
  });

  test("without_manager_settings_each_provider_fails_for_the_missing_key", async () => {
    const media = await box.media("photo.png");
    const expected = {
      zhipu: "未配置智谱 API Key，请先在管理台多模态内置脚本设置中填写。",
      mimo: "未配置 MiMo API Key，请先在管理台多模态内置脚本设置中填写。",
      qwen: "未配置阿里千问 API Key，请先在管理台多模态内置脚本设置中填写。",
      doubao: "未配置豆包 API Key，请先在管理台多模态内置脚本设置中填写。",
    };
    for (const [provider, text] of Object.entries(expected)) {
      const result = await runScript(`${provider}/${provider}-image-understanding.mjs`, [media], box.env);
      assert.equal(result.code, 1);
      assert.equal(result.stderr, `${text}\n`);
    }
  });

  test("a_settings_file_that_is_not_json_ends_the_run_with_the_parse_error", async () => {
    const broken = await makeSandbox({ settings: "{ not json" });
    try {
      const media = await broken.media("photo.png");
      const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media], broken.env);
      assert.equal(result.code, 1);
      assert.match(result.stderr, /JSON/);
    } finally {
      await broken.remove();
    }
  });

  test("the_state_folder_is_never_taken_from_OPENCLAW_HOME", async () => {
    // The settings with a key sit where OPENCLAW_HOME points; the route must
    // still read ~/.openclaw (here: none) and so miss the key.
    const decoy = await makeSandbox({ settings: { zhipu: { apiKey: KEY } } });
    try {
      const env = { ...box.env, OPENCLAW_HOME: decoy.env.OPENCLAW_STATE_DIR };
      delete env.OPENCLAW_STATE_DIR;
      const media = await box.media("photo.png");
      const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media], env);
      assert.equal(result.stderr, "未配置智谱 API Key，请先在管理台多模态内置脚本设置中填写。\n");
    } finally {
      await decoy.remove();
    }
  });
});

describe("images", () => {
  test("a_small_png_goes_unchanged_to_the_default_model_then_the_next_candidate", async () => {
    const server = await startProvider((request) =>
      request.body.model === "glm-4v-flash"
        ? { status: 500, json: { error: { message: "internal error" } } }
        : chatAnswer(`  ${"描".repeat(80)}  `),
    );
    const box = await makeSandbox({
      settings: { zhipu: { apiKey: ` ${KEY} `, baseUrl: `${server.base}//` } },
      probe: { "photo.png": { width: 1000, height: 800 } },
    });
    try {
      const media = await box.media("photo.png", 3 * MIB);
      const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media, "", "50"], box.env);
      assert.equal(result.stderr, "");
      assert.equal(result.code, 0);
      assert.equal(result.stdout, "描".repeat(50));

      assert.deepEqual(
        server.requests.map((request) => [request.path, request.body.model]),
        [
          ["/v1/chat/completions", "glm-4v-flash"],
          ["/v1/chat/completions", "glm-4.1v-thinking-flash"],
        ],
      );
      const [first] = server.requests;
      assert.equal(first.headers.authorization, `Bearer ${KEY}`);
      assert.deepEqual(partTypes(first), ["image_url", "text"]);
      const bytes = await readFile(media);
      assert.equal(
        first.body.messages[0].content[0].image_url.url,
        `data:image/png;base64,${bytes.toString("base64")}`,
      );
      assert.deepEqual(textsOf(first), ["请描述这张图片的主要内容、关键信息和细节。"]);
      assert.ok(!(await box.tools()).some((call) => call.tool === "ffmpeg"), "no conversion");
    } finally {
      await box.remove();
      await server.close();
    }
  });

  test("large_or_uncommon_images_become_a_jpeg_within_the_limits", async () => {
    const server = await startProvider(() => chatAnswer("一张照片"));
    const box = await makeSandbox({
      settings: { zhipu: { apiKey: KEY, baseUrl: server.base } },
      probe: {
        "big.png": { width: 6000, height: 4000 },
        "photo.heic": { width: 3000, height: 4000 },
        "image.jpg": { width: 2048, height: 1365 },
      },
    });
    try {
      const big = await box.media("big.png", 25 * MIB);
      const heic = await box.media("photo.heic", 2 * MIB);
      for (const media of [big, heic]) {
        const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media, "说说看"], box.env);
        assert.equal(result.code, 0, result.stderr);
        assert.equal(result.stdout, "一张照片");
      }
      const conversions = (await box.tools()).filter((call) => call.tool === "ffmpeg").map((call) => call.args);
      assert.equal(conversions.length, 2);
      const [bigArgs, heicArgs] = conversions;
      assert.deepEqual(bigArgs.slice(0, 6), ["-hide_banner", "-loglevel", "error", "-y", "-i", big]);
      assert.deepEqual(bigArgs.slice(6, 12), ["-vf", "scale=2048:-2", "-q:v", "5", "-frames:v", "1"]);
      assert.match(bigArgs[12], /openclaw-image-normalize-[^/]+\/image\.jpg$/);
      // A portrait photo of ordinary size: the quality of the last profile, scaled by its height.
      assert.deepEqual(heicArgs.slice(6, 10), ["-vf", "scale=-2:4096", "-q:v", "2"]);

      for (const request of server.requests) {
        assert.match(request.body.messages[0].content[0].image_url.url, /^data:image\/jpeg;base64,/);
        assert.deepEqual(textsOf(request), ["说说看"]);
      }
      assert.deepEqual(await box.leftoverTempEntries(), [], "the converted copies are removed");
    } finally {
      await box.remove();
      await server.close();
    }
  });

  test("an_image_still_too_large_after_conversion_fails_and_leaves_nothing_behind", async () => {
    const box = await makeSandbox({
      settings: { zhipu: { apiKey: KEY, baseUrl: "http://127.0.0.1:9/v1" } },
      probe: { "huge.tiff": { width: 9000, height: 9000 }, "image.jpg": { width: 5000, height: 5000 } },
    });
    try {
      const media = await box.media("huge.tiff", MIB);
      const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media], box.env);
      assert.equal(result.code, 1);
      assert.match(
        result.stderr,
        /^智谱图片识别失败：图片预处理后仍超出限制：压缩后文件大小约 0\.00 MB，分辨率约 5000x5000。请手动压缩图片后再试。/,
      );
      assert.deepEqual(await box.leftoverTempEntries(), []);
    } finally {
      await box.remove();
    }
  });

  test("a_failing_ffmpeg_is_a_preprocessing_failure_on_one_line", async () => {
    const box = await makeSandbox({ settings: { zhipu: { apiKey: KEY, baseUrl: "http://127.0.0.1:9/v1" } } });
    try {
      const media = await box.media("photo.heic");
      const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media], {
        ...box.env,
        FAKE_FFMPEG_FAIL: "ffmpeg: decoder not found\n  for input #0\n",
      });
      assert.equal(result.code, 1);
      assert.equal(
        result.stderr,
        "智谱图片预处理失败：图片格式转换失败，请确认系统已安装 ffmpeg 或 macOS 自带 sips 可用：ffmpeg: decoder not found for input #0。请先确认本机已安装并可调用对应的媒体工具。\n",
      );
      assert.deepEqual(await box.leftoverTempEntries(), []);
    } finally {
      await box.remove();
    }
  });
});

describe("retries", () => {
  test("a_429_answer_is_not_retried_and_the_key_is_never_shown", async () => {
    const server = await startProvider(() => ({
      status: 429,
      json: { error: { message: `rate limit reached for key ${KEY}` } },
    }));
    const box = await makeSandbox({ settings: { zhipu: { apiKey: KEY, baseUrl: server.base } } });
    try {
      const media = await box.media("photo.png");
      const result = await runScript("zhipu/zhipu-image-understanding.mjs", [media], box.env);
      assert.equal(result.code, 1);
      // One request per candidate model: none repeated.
      assert.deepEqual(
        server.requests.map((request) => request.body.model),
        ["glm-4v-flash", "glm-4.1v-thinking-flash", "glm-4.6v-flash", "glm-5v-turbo"],
      );
      const busy = (model) =>
        `${model}: 智谱图片识别失败：模型当前繁忙或触发限流。当前模型：${model}。建议稍后重试，或切换到同能力的其他模型。`;
      assert.equal(
        result.stderr,
        `${[busy("glm-4v-flash"), busy("glm-4.1v-thinking-flash"), busy("glm-4.6v-flash")].join(" | ")}\n`,
      );
      assert.ok(!result.stderr.includes(KEY) && !result.stdout.includes(KEY));
    } finally {
      await box.remove();
      await server.close();
    }
  });

  test("a_dropped_connection_is_retried_on_the_same_model", async () => {
    const server = await startProvider((request, requests) =>
      requests.length < 3 ? { destroy: true } : chatAnswer("第三次成功"),
    );
    const box = await makeSandbox({ settings: { mimo: { apiKey: KEY, baseUrl: server.base } } });
    try {
      const media = await box.media("photo.png");
      const result = await runScript("mimo/mimo-image-understanding.mjs", [media], box.env);
      assert.equal(result.stderr, "");
      assert.equal(result.stdout, "第三次成功");
      assert.deepEqual(
        server.requests.map((request) => request.body.model),
        ["mimo-v2.5", "mimo-v2.5", "mimo-v2.5"],
      );
    } finally {
      await box.remove();
      await server.close();
    }
  });

  test("an_unreachable_provider_gives_the_connection_text", async () => {
    const server = await startProvider(() => ({ destroy: true }));
    const base = server.base;
    await server.close();
    const box = await makeSandbox({
      settings: { qwen: { apiKey: KEY, baseUrl: base, audioModel: "qwen3-asr-flash" } },
    });
    try {
      const media = await box.media("voice.wav", 2048);
      const result = await runScript("qwen/qwen-audio-transcription.mjs", [media], box.env);
      assert.equal(result.code, 1);
      assert.equal(
        result.stderr,
        "阿里千问音频识别失败：无法连接阿里千问接口。请检查网络、代理和 Base URL 配置。当前媒体信息：文件大小约 2.00 KB。\n",
      );
    } finally {
      await box.remove();
    }
  });
});

describe("videos", () => {
  const nativeFails = (request) =>
    request.body.messages?.[0]?.content?.some((part) => part.type === "video_url")
      ? { status: 400, json: { error: { message: "video input is not supported" } } }
      : undefined;

  test("a_95_second_video_the_model_refuses_is_summarised_from_8_keyframes_in_4_segments", async () => {
    let segment = 0;
    const server = await startProvider((request) => {
      if (request.path === "/v1/audio/transcriptions") return { status: 200, json: { text: "大家好" } };
      const refused = nativeFails(request);
      if (refused) return refused;
      const texts = textsOf(request);
      if (texts[0].startsWith("请根据以下各分段摘要")) return chatAnswer("完整的视频理解");
      segment += 1;
      return chatAnswer(`摘要${segment}`);
    });
    const box = await makeSandbox({
      settings: { zhipu: { apiKey: KEY, baseUrl: server.base } },
      probe: { "talk.mp4": { duration: 95, width: 1280, height: 720 } },
    });
    try {
      const media = await box.media("talk.mp4", 4 * MIB);
      const result = await runScript("zhipu/zhipu-video-understanding.mjs", [media], box.env);
      assert.equal(result.stderr, "");
      assert.equal(result.code, 0);
      assert.equal(result.stdout, "完整的视频理解");

      const chat = server.requests.filter((request) => request.path === "/v1/chat/completions");
      const native = chat.filter((request) => partTypes(request).includes("video_url"));
      assert.deepEqual(
        native.map((request) => request.body.model),
        ["glm-4.1v-thinking-flash", "glm-4.6v-flash", "glm-5v-turbo", "glm-4v-flash"],
      );
      const keyframes = chat.filter((request) => !partTypes(request).includes("video_url"));
      assert.equal(keyframes.length, 5, "four segments and one merge");
      const times = [
        ["7.9", "15.8"],
        ["31.7", "39.6"],
        ["55.4", "63.3"],
        ["79.2", "87.1"],
      ];
      for (const [index, request] of keyframes.slice(0, 4).entries()) {
        assert.deepEqual(partTypes(request), ["image_url", "text", "image_url", "text", "text"]);
        const [a, b] = times[index];
        assert.deepEqual(textsOf(request), [
          `这是同一视频抽取的第 ${2 * index + 1} 帧，位于第 ${index + 1}/4 段，时间点约 ${a} 秒。`,
          `这是同一视频抽取的第 ${2 * index + 2} 帧，位于第 ${index + 1}/4 段，时间点约 ${b} 秒。`,
          `请先总结视频第 ${index + 1}/4 段的主要内容、场景变化、人物动作和关键信息，保持简洁但不要遗漏重点。`,
        ]);
        assert.match(request.body.messages[0].content[0].image_url.url, /^data:image\/jpeg;base64,/);
      }
      assert.deepEqual(textsOf(keyframes[4]), [
        "请根据以下各分段摘要，整合成一个完整的视频理解结果，覆盖主要内容、时间推进、场景变化、人物动作和重点信息；如果信息不足请明确说明。",
        "第 1 段摘要：摘要1\n\n第 2 段摘要：摘要2\n\n第 3 段摘要：摘要3\n\n第 4 段摘要：摘要4",
        "以下是整个视频音轨的转写内容，可辅助最终总结：\n大家好",
      ]);

      const ffmpeg = (await box.tools()).filter((call) => call.tool === "ffmpeg").map((call) => call.args);
      const seeks = ffmpeg.filter((args) => args.includes("-ss")).map((args) => Number(args[args.indexOf("-ss") + 1]));
      assert.deepEqual(
        seeks.map((time) => time.toFixed(1)),
        times.flat(),
      );
      assert.ok(
        ffmpeg.some((args) => args.includes("pcm_s16le") && args.includes(media)),
        "the sound track is extracted",
      );
      assert.deepEqual(await box.leftoverTempEntries(), [], "frames and sound track are removed");
    } finally {
      await box.remove();
      await server.close();
    }
  });

  test("a_video_without_duration_is_described_from_4_frames_in_one_request", async () => {
    const server = await startProvider((request) => {
      if (request.path === "/v1/audio/transcriptions") return { status: 500, json: {} };
      return nativeFails(request) ?? chatAnswer("四帧描述");
    });
    const box = await makeSandbox({ settings: { zhipu: { apiKey: KEY, baseUrl: server.base } } });
    try {
      const media = await box.media("clip.mkv", 1024);
      const result = await runScript("zhipu/zhipu-video-understanding.mjs", [media, "  ", "abc"], box.env);
      assert.equal(result.stderr, "");
      assert.equal(result.stdout, "四帧描述");
      const ffmpeg = (await box.tools()).filter((call) => call.tool === "ffmpeg").map((call) => call.args);
      // An .mkv is first made an .mp4 for upload.
      assert.ok(ffmpeg[0].includes("libx264"));
      const seeks = ffmpeg.filter((args) => args.includes("-ss")).map((args) => args[args.indexOf("-ss") + 1]);
      assert.deepEqual(seeks, ["0", "2", "4", "6"]);
      const last = server.requests.at(-1);
      const texts = textsOf(last);
      assert.equal(texts[0], "这是同一视频抽取的第 1 帧，时间点约 0.0 秒。");
      assert.equal(texts.length, 5, "four captions and the prompt; no transcript");
      assert.match(texts[4], /^视频原生理解失败。请结合这些分段关键帧/);
      assert.deepEqual(await box.leftoverTempEntries(), []);
    } finally {
      await box.remove();
      await server.close();
    }
  });

  test("when_the_keyframes_fail_too_both_failures_are_named", async () => {
    const server = await startProvider(() => ({ status: 400, json: { error: { message: "bad request" } } }));
    const box = await makeSandbox({
      settings: { zhipu: { apiKey: KEY, baseUrl: server.base } },
      probe: { "clip.mp4": { duration: 5 } },
    });
    try {
      const media = await box.media("clip.mp4", 1024);
      const result = await runScript("zhipu/zhipu-video-understanding.mjs", [media], box.env);
      assert.equal(result.code, 1);
      assert.match(
        result.stderr,
        /^智谱视频理解失败：原生视频识别失败（glm-4\.1v-thinking-flash: 智谱视频识别失败：接口返回参数错误。bad request 当前模型：glm-4\.1v-thinking-flash。.*）；关键帧回退也失败（glm-4\.1v-thinking-flash: .*）。当前媒体信息：文件大小约 1\.00 KB，时长约 5\.00 秒。\n$/,
      );
    } finally {
      await box.remove();
      await server.close();
    }
  });
});
