import { describe, expect, test } from "vitest";
import { maskAnswer, maskArguments, maskError, maskSecrets } from "./mask";

describe("secret masking", () => {
  test("masks secrets by key name at any depth and keeps token counts", () => {
    const config = {
      models: {
        providers: {
          openai: {
            apiKey: "sk-live",
            baseUrl: "https://api.example",
            models: [{ id: "m", maxTokens: 4096, max_tokens: 10 }],
          },
        },
      },
      channels: { feishu: { appSecret: "s1", encryptKey: "e1", verification_token: "v1", botToken: "b1" } },
      gateway: { auth: { mode: "token", token: "t1", password: "p1" } },
      env: { OPENAI_API_KEY: "sk-env", OPENCLAW_GATEWAY_TOKEN: "g1" },
      usage: { tokens: 12 },
    };
    const masked = maskSecrets(config) as typeof config;
    expect(masked.models.providers.openai.apiKey).toBe("***");
    expect(masked.models.providers.openai.models[0]).toEqual({ id: "m", maxTokens: 4096, max_tokens: 10 });
    expect(masked.channels.feishu).toEqual({
      appSecret: "***",
      encryptKey: "***",
      verification_token: "***",
      botToken: "***",
    });
    expect(masked.gateway.auth).toEqual({ mode: "token", token: "***", password: "***" });
    expect(masked.env).toEqual({ OPENAI_API_KEY: "***", OPENCLAW_GATEWAY_TOKEN: "***" });
    expect(masked.usage.tokens).toBe(12);
    expect(config.models.providers.openai.apiKey).toBe("sk-live");
  });

  test("the logged answer of get_ai_config shows the api key masked", () => {
    const answer = {
      providers: [{ name: "openai", api_key: "sk-secret", api_key_masked: "sk-s...cret", has_api_key: true }],
    };
    const logged = JSON.stringify(maskAnswer("get_ai_config", answer));
    expect(logged).toContain('"api_key":"***"');
    expect(logged).toContain('"api_key_masked":"***"');
    expect(logged).not.toContain("sk-s");
    expect(logged).toContain('"has_api_key":true');
  });

  test("env maps of the configuration are masked whatever their variables are called", () => {
    const config = {
      env: { ZHIPU_KEY: "z1", vars: { MY_SERVICE: "v1" }, shellEnv: { enabled: true } },
      skills: { entries: { notion: { env: { NOTION: "n1" }, enabled: true } } },
      environment: "prod",
    };
    const logged = JSON.stringify(maskArguments("save_config", { config }));
    for (const secret of ["z1", "v1", "n1"]) expect(logged).not.toContain(secret);
    expect(logged).toContain('"enabled":true');
    expect(logged).toContain('"environment":"prod"');
  });

  test("masks token= inside addresses, whole-token answers, signatures and errors", () => {
    expect(maskAnswer("get_dashboard_share_url", "http://192.168.1.5:18789?token=abc123")).toBe(
      "http://192.168.1.5:18789?token=***",
    );
    expect(maskAnswer("get_or_create_gateway_token", "abc123")).toBe("***");
    expect(
      maskAnswer("build_gateway_connect_params", {
        auth: { token: "t" },
        device: { id: "d", signature: "sig", nonce: "n" },
      }),
    ).toEqual({
      auth: { token: "***" },
      device: { id: "d", signature: "***", nonce: "n" },
    });
    expect(maskSecrets({ gatewayToken: "t", connectNonce: "n" })).toEqual({ gatewayToken: "***", connectNonce: "n" });
    expect(maskError("无法打开 http://127.0.0.1:18789/?token=abc&x=1")).toBe(
      "无法打开 http://127.0.0.1:18789/?token=***&x=1",
    );
  });

  test("a secret key holding a structure has every text in it masked", () => {
    expect(maskSecrets({ secret: { value: "v", list: ["a", 1, true, null] } })).toEqual({
      secret: { value: "***", list: ["***", "***", true, null] },
    });
  });

  test("env values, terminal input and authorization headers are masked whatever their key", () => {
    const cases: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ["save_env_value", { key: "OPENAI_API_KEY", value: "sk-1" }, { key: "OPENAI_API_KEY", value: "***" }],
      ["terminal_write", { sessionId: "s", data: "hunter2\r" }, { sessionId: "s", data: "***" }],
      ["terminal_run_command", { sessionId: "s", command: "export KEY=sk-1" }, { sessionId: "s", command: "***" }],
      [
        "test_channel",
        { headers: { Authorization: "Bearer sk-1", Cookie: "c" } },
        { headers: { Authorization: "***", Cookie: "***" } },
      ],
      ["get_env_value", { key: "AWS_SECRET_ACCESS_KEY" }, { key: "AWS_SECRET_ACCESS_KEY" }],
    ];
    for (const [command, args, logged] of cases) expect(maskArguments(command, args)).toEqual(logged);
    expect(maskAnswer("get_env_value", "sk-live")).toBe("***");
    expect(maskAnswer("get_env_value", null)).toBeNull();
    expect(maskSecrets({ AWS_SECRET_ACCESS_KEY: "x", accessKey: "y" })).toEqual({
      AWS_SECRET_ACCESS_KEY: "***",
      accessKey: "***",
    });
  });

  test("the AI page's keys are masked in what it sends and what it is answered", () => {
    const sent: [string, Record<string, unknown>][] = [
      ["save_provider", { providerName: "openai", apiKey: "sk-live-123456", models: [{ id: "m", maxTokens: 8 }] }],
      ["sync_provider_api_key_to_all_agents", { providerName: "openai", apiKey: "sk-live-123456", baseUrl: null }],
    ];
    for (const [command, args] of sent) {
      const logged = JSON.stringify(maskArguments(command, args));
      expect(logged).not.toContain("sk-live");
      expect(logged).toContain('"providerName":"openai"');
    }
    const overview = {
      configured_providers: [
        { name: "openai", api_key: "sk-live-12", api_key_masked: "sk-l...e-12", has_api_key: true },
      ],
    };
    expect(maskAnswer("get_ai_config", overview)).toEqual({
      configured_providers: [{ name: "openai", api_key: "***", api_key_masked: "***", has_api_key: true }],
    });
  });
});
