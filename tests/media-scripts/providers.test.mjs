// Each provider's requests and answers, against a fake of its API on 127.0.0.1.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { describe, test } from "node:test";

import { provider as qwen } from "../../src/commands/media/scripts/qwen/qwen-common.mjs";
import { loadSettings } from "../../src/commands/media/scripts/shared/media-runner.mjs";
import { chatAnswer, makeSandbox, partTypes, runScript, startProvider, textsOf } from "./harness.mjs";

const KEY = "sk-test-secret-abcdef";

// Runs one route against a fake provider; gives the result, the requests and the sandbox's tool calls.
async function route({ provider, script, settings = {}, reply, file, size = 1024, args = [], probe = {} }) {
  const server = await startProvider(reply);
  const box = await makeSandbox({
    settings: { [provider]: { apiKey: KEY, baseUrl: server.base, ...settings } },
    probe,
  });
  try {
    const media = await box.media(file, size);
    const result = await runScript(`${provider}/${provider}-${script}.mjs`, [media, ...args], box.env);
    assert.ok(!result.stderr.includes(KEY) && !result.stdout.includes(KEY), "the key is never shown");
    return { result, requests: server.requests, media, leftovers: await box.leftoverTempEntries() };
  } finally {
    await box.remove();
    await server.close();
  }
}

describe("zhipu", () => {
  test("transcription_posts_a_multipart_form_and_reads_text_or_data_text", async () => {
    for (const json of [{ text: " 你好 " }, { data: { text: "你好" } }]) {
      const { result, requests } = await route({
        provider: "zhipu",
        script: "audio-transcription",
        reply: () => ({ status: 200, json }),
        file: "voice.wav",
        args: [" zh "],
      });
      assert.equal(result.stdout, "你好");
      const [request] = requests;
      assert.equal(request.path, "/v1/audio/transcriptions");
      assert.equal(request.headers.authorization, `Bearer ${KEY}`);
      assert.match(request.headers["content-type"], /^multipart\/form-data; boundary=/);
      const form = request.body;
      assert.match(form, /name="model"\r\n\r\nglm-asr-2512\r\n/);
      assert.match(form, /name="stream"\r\n\r\nfalse\r\n/);
      assert.match(form, /name="language"\r\n\r\nzh\r\n/);
      assert.match(form, /name="file"; filename="voice.wav"\r\nContent-Type: audio\/wav\r\n/);
    }
  });

  test("a_refused_key_points_to_the_manager_settings", async () => {
    const { result, requests } = await route({
      provider: "zhipu",
      script: "audio-transcription",
      reply: () => ({ status: 401, json: { error: { message: "token expired" } } }),
      file: "voice.wav",
    });
    assert.equal(requests.length, 1);
    assert.equal(
      result.stderr,
      "智谱音频识别失败：智谱 API Key 无效、已过期，或当前账号没有该模型权限。请在管理台“多模态内置脚本配置”中更新 API Key。当前模型：glm-asr-2512。当前媒体信息：文件大小约 1.00 KB。\n",
    );
  });
});

describe("mimo", () => {
  test("sends_the_key_twice_and_falls_back_to_reasoning_content", async () => {
    const { result, requests } = await route({
      provider: "mimo",
      script: "image-understanding",
      reply: () => chatAnswer("", { reasoning_content: [{ text: "推理" }, "结果"] }),
      file: "photo.jpg",
    });
    assert.equal(result.stdout, "推理\n结果");
    const [request] = requests;
    assert.equal(request.path, "/v1/chat/completions");
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.equal(request.headers["api-key"], KEY);
    assert.equal(request.body.model, "mimo-v2.5");
    assert.deepEqual(partTypes(request), ["image_url", "text"]);
  });

  test("a_redirect_is_not_followed_so_the_key_stays_with_the_configured_host", async () => {
    const elsewhere = await startProvider(() => chatAnswer("不应到达"));
    try {
      const { result, requests } = await route({
        provider: "mimo",
        script: "image-understanding",
        reply: () => ({ status: 307, headers: { location: `${elsewhere.base}/chat/completions` } }),
        file: "photo.png",
      });
      assert.equal(result.code, 1);
      assert.deepEqual(
        requests.map((request) => request.body.model),
        ["mimo-v2.5", "mimo-v2-omni"],
      );
      assert.equal(elsewhere.requests.length, 0);
      assert.match(result.stderr, /^mimo-v2\.5: MiMo 图片识别失败：HTTP 307。当前模型：mimo-v2\.5。/);
    } finally {
      await elsewhere.close();
    }
  });

  test("transcription_sends_converted_audio_with_asr_options", async () => {
    const { result, requests, leftovers } = await route({
      provider: "mimo",
      script: "audio-transcription",
      reply: () => chatAnswer([{ content: "转写" }]),
      file: "voice.mp3",
    });
    assert.equal(result.stdout, "转写");
    const [request] = requests;
    assert.equal(request.body.model, "mimo-v2.5-asr");
    assert.deepEqual(request.body.asr_options, { language: "auto" });
    const [part] = request.body.messages[0].content;
    assert.equal(part.type, "input_audio");
    assert.equal(
      part.input_audio.data,
      `data:audio/wav;base64,${Buffer.from("converted:audio.wav").toString("base64")}`,
    );
    assert.deepEqual(leftovers, []);
  });
});

describe("qwen", () => {
  test("puts_the_prompt_first_and_asks_for_2_frames_a_second_of_video", async () => {
    const { result, requests } = await route({
      provider: "qwen",
      script: "video-understanding",
      reply: () => chatAnswer("视频内容"),
      file: "clip.mp4",
    });
    assert.equal(result.stdout, "视频内容");
    const [request] = requests;
    assert.equal(request.body.model, "qwen3.7-plus");
    assert.deepEqual(partTypes(request), ["text", "video_url"]);
    assert.equal(request.body.messages[0].content[1].fps, 2);
    assert.match(request.body.messages[0].content[1].video_url.url, /^data:video\/mp4;base64,/);
    assert.deepEqual(textsOf(request), ["请描述这个视频的主要内容、场景变化和重点信息。"]);
  });

  test("an_asr_flash_model_with_a_date_takes_the_asr_form", async () => {
    const { result, requests } = await route({
      provider: "qwen",
      script: "audio-transcription",
      settings: { audioModel: "qwen3-asr-flash-2026-02-10" },
      reply: () => chatAnswer("识别结果"),
      file: "voice.wav",
      args: ["zh"],
    });
    assert.equal(result.stdout, "识别结果");
    const [request] = requests;
    assert.equal(request.body.stream, false);
    assert.deepEqual(request.body.asr_options, { language: "zh", enable_itn: false });
    assert.deepEqual(partTypes(request), ["input_audio"]);
    assert.equal(request.body.messages[0].content[0].input_audio.format, undefined);
  });

  test("an_omni_model_gets_the_audio_format_and_a_transcription_prompt", async () => {
    const { result, requests } = await route({
      provider: "qwen",
      script: "audio-transcription",
      settings: { audioModel: "qwen3.5-omni-plus" },
      reply: () => chatAnswer("全模态转写"),
      file: "voice.m4a",
    });
    assert.equal(result.stdout, "全模态转写");
    const [request] = requests;
    assert.equal(request.body.asr_options, undefined);
    assert.equal(request.body.messages[0].content[0].input_audio.format, "wav");
    assert.deepEqual(textsOf(request), ["请把这段音频完整转写为文字，输出转写结果即可。"]);
  });

  test("the_known_wrong_endpoint_and_a_blank_base_url_give_the_default", async () => {
    const box = await makeSandbox();
    try {
      const write = (baseUrl) =>
        writeFile(
          `${box.env.OPENCLAW_STATE_DIR}/manager-settings.json`,
          JSON.stringify({ multimodalBuiltinProviders: { qwen: { baseUrl } } }),
        );
      const cases = [
        ["https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1/", qwen.defaultBaseUrl],
        ["  ", qwen.defaultBaseUrl],
        [
          "https://dashscope-intl.aliyuncs.com/compatible-mode/v1///",
          "https://dashscope-intl.aliyuncs.com/compatible-mode/v1",
        ],
      ];
      for (const [configured, expected] of cases) {
        await write(configured);
        const settings = await loadSettings(qwen, box.env);
        assert.equal(settings.baseUrl, expected, configured);
        assert.equal(settings.audioModel, "qwen3-asr-flash");
      }
    } finally {
      await box.remove();
    }
  });
});

describe("doubao", () => {
  const LITE = "doubao-seed-2-0-lite-260428";
  const MINI = "doubao-seed-2-0-mini-260428";
  const PRO = "doubao-seed-2-0-pro-260215";

  test("an_image_goes_to_the_responses_api_and_the_output_parts_are_joined", async () => {
    const { result, requests } = await route({
      provider: "doubao",
      script: "image-understanding",
      reply: () => ({
        status: 200,
        json: {
          output: [{ content: [{ type: "output_text", text: " 甲 " }, { text: "  " }] }, { content: [{ text: "乙" }] }],
        },
      }),
      file: "photo.webp",
      args: ["看图"],
    });
    assert.equal(result.stdout, "甲\n乙");
    const [request] = requests;
    assert.equal(request.path, "/v1/responses");
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.equal(request.body.model, LITE);
    assert.deepEqual(request.body.thinking, { type: "disabled" });
    // The sandbox's media file: 1024 zero bytes.
    const bytes = Buffer.alloc(1024);
    assert.deepEqual(request.body.input[0].content, [
      { type: "input_image", image_url: `data:image/webp;base64,${bytes.toString("base64")}` },
      { type: "input_text", text: "看图" },
    ]);
  });

  test("models_that_are_not_activated_give_the_activation_text", async () => {
    const { result, requests } = await route({
      provider: "doubao",
      script: "image-understanding",
      reply: (request) => ({
        status: 404,
        json: { error: { message: `The model ${request.body.model} is not activated in your account` } },
      }),
      file: "photo.png",
    });
    assert.deepEqual(
      requests.map((request) => request.body.model),
      [LITE, MINI, PRO],
    );
    assert.equal(
      result.stderr,
      `豆包图片识别失败：当前火山方舟账号尚未开通可用模型（${LITE}、${MINI}、${PRO}）。请前往火山方舟控制台的“模型推理”至少开通其中一个模型，然后重试。\n`,
    );
  });

  test("a_failed_response_without_message_is_a_parameter_error_for_each_audio_candidate", async () => {
    const { result, requests } = await route({
      provider: "doubao",
      script: "audio-transcription",
      reply: () => ({ status: 200, json: { status: "failed" } }),
      file: "voice.wav",
      args: ["en"],
    });
    assert.deepEqual(
      requests.map((request) => request.body.model),
      [LITE, MINI],
    );
    assert.deepEqual(partTypes(requests[0]), ["input_audio", "input_text"]);
    assert.match(requests[0].body.input[0].content[0].audio_url, /^data:audio\/wav;base64,/);
    assert.deepEqual(textsOf(requests[0]), ["请识别这段音频内容，直接输出完整转写文本。已知语种：en。"]);
    const failed = (model) =>
      `${model}: 豆包音频识别失败：接口返回参数错误。响应生成失败 当前模型：${model}。当前媒体信息：文件大小约 1.00 KB。`;
    assert.equal(result.stderr, `${failed(LITE)} | ${failed(MINI)}\n`);
  });
});
