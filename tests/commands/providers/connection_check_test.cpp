/*
 * Runs whole connection checks against local servers and compares the answer, the request that
 * arrived and the log. Usually the fixture writes a provider entry to the configuration file, a
 * route or listener is set up, the check reads the saved entry and sends a request, and its result
 * is compared field by field. Two kinds of failure are kept apart: a result whose `success` is
 * false, and a command error that holds no result. The last test goes through the test host
 * instead of calling the functions.
 */
#include "commands/providers/connection_check.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/child_process.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::commands::providers {
namespace {

constexpr std::string_view kKey = "sk-test-0123456789";

// Builds a streamed reply with one `data:` event for each piece and a closing `[DONE]`. Doubled
// braces are fmt's way to write a literal one. Pieces go in unescaped, so a quote or backslash
// would alter the JSON.
std::string sse(std::initializer_list<std::string_view> deltas) {
  std::string body;
  for (auto delta : deltas)
    body += fmt::format("data: {{\"choices\":[{{\"delta\":{{\"content\":\"{}\"}}}}]}}\n\n", delta);
  return body + "data: [DONE]\n\n";
}

// GoogleTest builds a new fixture for each test. Within one test the saves add up: `config_` keeps
// earlier providers, and each save writes all of it again.
class ConnectionCheck : public ::testing::Test {
 protected:
  // Saves one provider entry in openclaw.json, its key in the entry.
  void save_provider(const std::string& name, const std::string& api, const std::string& base,
                     Json models = Json::array({{{"id", "m-1"}}}), Json extra = Json::object()) {
    Json entry{{"baseUrl", base}, {"api", api}, {"apiKey", kKey}, {"models", std::move(models)}};
    // `extra` wins over the members above, which is how a test swaps the plain key for
    // `${QM_TEST_KEY}`.
    entry.update(extra);
    config_["models"]["providers"][name] = std::move(entry);
    home_.write(home_.config_path(), to_json_text(config_));
  }
  void set_primary(const std::string& primary) {
    config_["agents"]["defaults"]["model"] = {{"primary", primary}};
    home_.write(home_.config_path(), to_json_text(config_));
  }

  test::TempHome home_;
  test::HttpTestServer provider_;
  // The file's content in memory. A test that edits it directly must write it out itself, because
  // the check reads the file.
  Json config_ = Json::object();
};

TEST_F(ConnectionCheck, each_api_type_reaches_its_endpoint_and_reads_its_reply) {
  struct Case {
    std::string api;
    std::string base_path;
    std::string route;
    test::HttpTestResponse reply;
    std::string response;
    std::string request_path;
  };
  // Base path and route differ: `/v1/chat/completions/` is cut back to `/v1` and then joined with
  // the endpoint, while the empty Anthropic path gains `/v1`. Short type names work too: the
  // answer reports `anthropic` as `anthropic-messages` and `Gemini` as `google-generative-ai`.
  const std::vector<Case> cases{
      {"openai-completions",
       "/v1/chat/completions/",
       "/v1/chat/completions",
       {.headers = {{"Content-Type", "text/event-stream"}},
        .body = sse({"Hel", "lo"}),
        .chunked = true},
       "模型调用成功（openai-completions，HTTP 200）：Hello",
       "/chat/completions"},
      {"openai-responses",
       "/v1",
       "/v1/responses",
       {.body = R"({"output_text":"resp"})"},
       "模型调用成功（openai-responses，HTTP 200）：resp",
       "/responses"},
      {"anthropic",
       "",
       "/v1/messages",
       {.body = R"({"content":[{"type":"text","text":"claude"}]})"},
       "模型调用成功（anthropic-messages，HTTP 200）：claude",
       "/messages"},
      {"ollama",
       "/api/",
       "/api/generate",
       {.body = R"({"response":"llama"})"},
       "模型调用成功（ollama，HTTP 200）：llama",
       "/api/generate"},
      {"Gemini",
       "/v1beta",
       "/v1beta/models/m-1:generateContent",
       {.body = R"({"candidates":[{"content":{"parts":[{"text":"gem"}]}}]})"},
       "模型调用成功（google-generative-ai，HTTP 200）：gem",
       "/models/m-1:generateContent"},
  };
  for (const auto& c : cases) {
    provider_.route(c.route, c.reply);
    save_provider("acme", c.api, provider_.url(c.base_path));
    // The padded capitals must still find the entry `acme`. The answer returns the name trimmed
    // but in the case it was typed.
    auto result = test_ai_model(" ACME ", "m-1", std::nullopt);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->success) << c.api << ": " << result->error.value_or("");
    EXPECT_EQ(result->provider, "ACME");
    EXPECT_EQ(result->response, c.response);
    EXPECT_EQ(result->error, std::nullopt);
    EXPECT_EQ(result->request_path, c.request_path);
    EXPECT_TRUE(result->latency_ms.has_value());
    auto sent = provider_.requests().back();
    EXPECT_EQ(sent.method, "POST");
    // The query is cut off first because Gemini's holds the key. Without a `?`, `find` returns
    // `npos` and `substr` keeps the whole target.
    EXPECT_EQ(sent.target.substr(0, sent.target.find('?')), c.route) << c.api;
  }
  // Only Gemini carries the key in its address, and it did.
  EXPECT_NE(provider_.requests().back().target.find(std::string("key=") + std::string(kKey)),
            std::string::npos);
}

TEST_F(ConnectionCheck, error_replies_and_empty_successes_are_failures_with_their_latency) {
  // The error is `HTTP` and the status, followed by a message if the body yields one; an empty
  // body leaves `HTTP 500` alone. Status 200 is not enough for success, since a reply of spaces
  // has no text to show.
  const std::vector<std::pair<test::HttpTestResponse, std::string>> cases{
      {{.status = 401, .body = R"({"error":{"message":"Invalid key"}})"}, "HTTP 401: Invalid key"},
      {{.status = 500}, "HTTP 500"},
      {{.status = 400, .body = R"({"error":{"code":"bad"}})"}, R"(HTTP 400: {"code":"bad"})"},
      {{.status = 502, .body = "\n<html>\n<body>Bad gateway</body>"}, "HTTP 502: <html>"},
      {{.status = 200, .body = R"({"output_text":"   "})"}, "API 已响应，但未解析出有效回复内容"},
  };
  save_provider("acme", "openai-responses", provider_.url("/v1"));
  for (const auto& [reply, error] : cases) {
    provider_.route("/v1/responses", reply);
    auto result = test_ai_model("acme", "m-1", std::nullopt);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error, error);
    EXPECT_EQ(result->response, std::nullopt);
    EXPECT_TRUE(result->latency_ms.has_value()) << error;
    EXPECT_EQ(result->api_type, "openai-responses");
    EXPECT_EQ(result->request_path, "/responses");
  }
}

TEST_F(ConnectionCheck, the_key_never_shows_in_an_answer_or_a_log_line) {
  // Must exist before the first check, or the lines of that check would not be searched below.
  testing::LogCapture log(log::kDiagnostics);
  provider_.route(
      "/v1beta/models/m-1:generateContent",
      {.status = 403, .body = fmt::format(R"({{"error":{{"message":"key {} refused"}}}})", kKey)});
  save_provider("gem", "google-generative-ai", provider_.url("/v1beta"));
  auto refused = test_ai_model("gem", "m-1", std::nullopt);
  ASSERT_TRUE(refused) << refused.error();
  // The provider itself repeats the key in its message, so text taken from a reply has to be
  // masked too.
  EXPECT_EQ(refused->error, "HTTP 403: key **** refused");

  // A provider that cannot be reached: the transport's text would name the address.
  test::ReservedPort closed;
  save_provider("gem", "google-generative-ai",
                fmt::format("http://127.0.0.1:{}/v1beta", closed.port()));
  auto unreachable = test_ai_model("gem", "m-1", std::nullopt);
  ASSERT_TRUE(unreachable) << unreachable.error();
  EXPECT_EQ(unreachable->error,
            "网络不可达，未能连接到 127.0.0.1。如果是 OpenAI、Google Gemini、Anthropic "
            "等官方服务，当前网络环境可能需要代理或科学上网。");
  for (const auto* result : {&*refused, &*unreachable})
    EXPECT_EQ(answer_text(*result).find(kKey), std::string::npos) << answer_text(*result);
  // Without this count the search in the next line would also pass on an empty log.
  EXPECT_GT(log.count("[AI测试]"), 0);
  EXPECT_EQ(log.text().find(kKey), std::string::npos) << log.text();
}

// A key written as `${NAME}` is sent as its value, as OpenClaw sends it; one
// whose variable is not set is named, and nothing is sent.
TEST_F(ConnectionCheck, a_key_written_as_a_reference_is_sent_as_its_value) {
  provider_.route("/v1/chat/completions",
                  {.headers = {{"Content-Type", "text/event-stream"}}, .body = sse({"ok"})});
  // The variable is defined in the `env` file under the state directory, and the saved entry holds
  // only its name.
  home_.write(home_.state / "env", fmt::format("export QM_TEST_KEY=\"{}\"", kKey));
  save_provider("ref", "openai-completions", provider_.url("/v1"), Json::array({{{"id", "m-1"}}}),
                {{"apiKey", "${QM_TEST_KEY}"}});
  auto sent = test_ai_model("ref", "m-1", std::nullopt);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(sent->success) << sent->error.value_or("");
  ASSERT_EQ(provider_.requests().size(), 1u);
  EXPECT_NE(provider_.requests()[0].head.find(fmt::format("Bearer {}", kKey)), std::string::npos)
      << provider_.requests()[0].head;

  // Emptying the file takes the variable away. That the second check notices shows the value is
  // not kept from the first.
  home_.write(home_.state / "env", "");
  auto missing = test_ai_model("ref", "m-1", std::nullopt);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->success);
  EXPECT_NE(missing->error.value_or("").find(R"(Missing env var "QM_TEST_KEY")"),
            std::string::npos);
  EXPECT_EQ(provider_.requests().size(), 1u);
}

TEST_F(ConnectionCheck, a_silent_provider_ends_at_the_time_limit_and_an_unknown_host_is_named) {
  test::LoopbackListener silent;
  ASSERT_TRUE(silent.ok());
  // Holds the connection open without a reply, so the time limit has to end the check.
  silent.serve(std::nullopt, /*hold=*/true);
  save_provider("acme", "openai-completions", fmt::format("http://127.0.0.1:{}/v1", silent.port()));
  auto waited = run_ai_connection_check("acme", "m-1", {.total = std::chrono::milliseconds(300)});
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_EQ(waited->error,
            "网络连接超时，未能访问 127.0.0.1。如果是 OpenAI、Google Gemini、Anthropic "
            "等官方服务，当前网络环境可能需要代理或科学上网。");
  EXPECT_TRUE(waited->latency_ms.has_value());
  EXPECT_EQ(waited->request_path, "/chat/completions");

  // The `.invalid` top-level domain is reserved for names that do not exist, so the lookup is
  // meant to fail on every machine.
  save_provider("acme", "openai-completions", "http://provider.quenlow-test.invalid/v1");
  auto unresolved = test_ai_model("acme", "m-1", std::nullopt);
  ASSERT_TRUE(unresolved) << unresolved.error();
  EXPECT_EQ(unresolved->error,
            "域名解析失败，无法解析 provider.quenlow-test.invalid。请检查网络、DNS 或代理设置。");
}

TEST_F(ConnectionCheck, a_provider_whose_certificate_is_not_trusted_is_refused) {
  auto key = (home_.root / "key.pem").string();
  auto cert = (home_.root / "cert.pem").string();
  auto made = platform::run_to_end(
      {.program = "openssl",
       .args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1", "-days", "1"}});
  ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->stderr_bytes : made.error());
  test::ReservedPort port;
  auto server = platform::ChildProcess::start(
      {.program = "openssl",
       .args = {"s_server", "-accept", fmt::format("127.0.0.1:{}", port.port()), "-cert", cert,
                "-key", key, "-www", "-quiet"}});
  ASSERT_TRUE(server) << server.error();
  save_provider("acme", "openai-completions", fmt::format("https://127.0.0.1:{}/v1", port.port()));
  // Until the server listens, the test meets a refused connection.
  const std::string unreachable =
      "网络不可达，未能连接到 127.0.0.1。如果是 OpenAI、Google Gemini、Anthropic "
      "等官方服务，当前网络环境可能需要代理或科学上网。";
  Result<AiConnectionTestResult> result;
  // A started process may not listen yet. Up to 200 tries with 50 ms between them allow about ten
  // seconds plus the checks' own time; the first outcome other than a refused connection ends the
  // loop.
  for (int attempt = 0; attempt < 200; ++attempt) {
    result = test_ai_model("acme", "m-1", std::nullopt);
    if (!result || result->error != unreachable) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stopped before the assertions, since a failed ASSERT returns from the test at once and would
  // skip this.
  server->end_tree();
  (void)server->wait();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->error,
            "安全连接失败，访问 127.0.0.1 时出现证书或 TLS "
            "握手问题。请检查系统时间、证书环境或代理设置。");
}

TEST_F(ConnectionCheck,
       reasoning_models_get_the_larger_token_limit_and_unknown_models_are_sent_as_typed) {
  provider_.route("/v1/chat/completions", {.body = sse({"ok"})});
  // `bedrock-converse-stream` is checked as `openai-completions`. The two ids differ only in case,
  // and just the first is marked as a reasoning model.
  save_provider("acme", "bedrock-converse-stream", provider_.url("/v1"),
                Json::array({{{"id", "Deep"}, {"reasoning", true}}, {{"id", "deep"}}}));
  // `DEEP` equals neither id exactly, yet it is matched without case to the first entry, hence
  // 192; the unlisted model gets 64. Both go out as typed.
  for (auto [model, limit] : {std::pair{"DEEP", 192}, std::pair{"placeholder-model", 64}}) {
    auto result = test_ai_model("acme", model, std::nullopt);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->api_type, "openai-completions");
    auto body = parse_json(provider_.requests().back().body).value();
    EXPECT_EQ(body["model"], model);
    EXPECT_EQ(body["max_tokens"], limit) << model;
  }
}

TEST_F(ConnectionCheck, checks_before_the_request_answer_results_or_command_errors) {
  save_provider("odd", "bedrock", provider_.url("/v1"));
  auto unsupported = test_ai_model("odd", "m-1", std::nullopt);
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(unsupported->error, "暂不支持 bedrock 类型的快速 API 检测");
  EXPECT_EQ(unsupported->api_type, "bedrock");
  // No request was made for this type, so both the latency and the request path are absent.
  EXPECT_EQ(unsupported->latency_ms, std::nullopt);
  EXPECT_EQ(unsupported->request_path, std::nullopt);

  // The type is still unsupported here, yet the message is about the base: a blank base is
  // reported first.
  save_provider("odd", "bedrock", "   ");
  EXPECT_EQ(test_ai_model("odd", "m-1", std::nullopt)->error, "请先填写 API Base URL");
  save_provider("openai", "openai-completions", " ");
  auto empty_base = test_ai_model("openai", "m-1", std::nullopt);
  EXPECT_EQ(empty_base->request_path, "/chat/completions");
  EXPECT_EQ(empty_base->latency_ms, std::nullopt);

  auto blank = test_ai_model("  ", "m-1", std::nullopt);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->provider, "  ");
  EXPECT_EQ(blank->error, "provider 和 model 不能为空");
  EXPECT_EQ(blank->api_type, std::nullopt);

  // From here on the answers are command errors without a result: the entry is missing or cannot
  // give a request.
  EXPECT_EQ(test_ai_model("missing", "m", std::nullopt),
            fail("Provider missing 尚未保存配置，请先保存后再检测"));
  save_provider("typeless", "", "http://127.0.0.1:1/v1");
  config_["models"]["providers"]["typeless"].erase("api");
  home_.write(home_.config_path(), to_json_text(config_));
  EXPECT_EQ(test_ai_model("typeless", "m", std::nullopt),
            fail("Provider typeless 缺少 API 类型配置"));
  // The base is invalid as well, so this fixes the order: the missing key is reported before the
  // address.
  save_provider("nokey", "google-generative-ai", "not a url");
  config_["models"]["providers"]["nokey"].erase("apiKey");
  home_.write(home_.config_path(), to_json_text(config_));
  EXPECT_EQ(test_ai_model("nokey", "m", std::nullopt),
            fail("Google Gemini 需要 API Key 才能检测连通性"));
  save_provider("badbase", "openai-responses", "api.example.com/v1");
  auto bad = test_ai_model("badbase", "m", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("API Base URL 无效: ")) << bad.error();
}

TEST_F(ConnectionCheck, the_default_model_picks_its_provider) {
  auto none = test_ai_connection(std::nullopt);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->provider, "current");
  EXPECT_EQ(none->model, "default");
  EXPECT_EQ(none->error, "请先设置一个默认模型，再测试连接");

  provider_.route("/v1/responses", {.body = R"({"output_text":"hi"})"});
  save_provider("one", "openai-responses", provider_.url("/v1"),
                Json::array({{{"id", "shared"}}, {{"id", "org/model"}}}));
  // Split at the first slash only: `one/org/model` gives provider `one` and model `org/model`.
  set_primary("one/org/model");
  auto split = test_ai_connection(std::nullopt);
  ASSERT_TRUE(split) << split.error();
  EXPECT_TRUE(split->success);
  EXPECT_EQ(split->provider, "one");
  EXPECT_EQ(split->model, "org/model");

  // A bare id is looked up among the saved models and works while exactly one provider lists it.
  set_primary("shared");
  auto bare = test_ai_connection(std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->provider, "one");
  EXPECT_TRUE(bare->success);

  // Now two providers list `shared`, so neither is picked, and the answer shows the raw setting as
  // the model.
  save_provider("two", "openai-responses", provider_.url("/v1"), Json::array({{{"id", "shared"}}}));
  auto ambiguous = test_ai_connection(std::nullopt);
  ASSERT_TRUE(ambiguous);
  EXPECT_EQ(ambiguous->provider, "current");
  EXPECT_EQ(ambiguous->model, "shared");
  EXPECT_EQ(ambiguous->error, "默认模型格式无法识别，请重新选择一个 provider/model 格式的默认模型");
}

TEST_F(ConnectionCheck, the_page_calls_reach_a_loopback_provider_through_the_host) {
  provider_.route("/v1/chat/completions", {.body = sse({"pong"})});
  save_provider("acme", "openai-completions", provider_.url("/v1/chat/completions/"));
  set_primary("acme/m-1");
  test::LoopbackListener silent;
  ASSERT_TRUE(silent.ok());
  silent.serve(std::nullopt, /*hold=*/true);
  save_provider("quiet", "openai-completions", fmt::format("http://127.0.0.1:{}", silent.port()));
  // The host's shortened limit is what ends the silent provider's check.
  test::ScopedEnv env;
  env.set("QUENLOW_TEST_HOST_AI_TEST_LIMIT_MS", "2000");
  // Id 1 passes an `agentId`, id 2 a null one and id 3 none, and all three forms are accepted.
  // Answers are looked up by id below, not by position.
  auto answers = test::run_test_host(
      {Json{{"id", 1},
            {"cmd", "test_ai_model"},
            {"args", {{"provider", "acme"}, {"model", "m-1"}, {"agentId", "main"}}}},
       Json{{"id", 2}, {"cmd", "test_ai_connection"}, {"args", {{"agentId", nullptr}}}},
       Json{{"id", 3},
            {"cmd", "test_ai_model"},
            {"args", {{"provider", "quiet"}, {"model", "m"}}}}});
  ASSERT_EQ(answers.size(), 3u);
  // `ok` is true even though the check timed out: the failure is part of the value, not a command
  // error.
  ASSERT_EQ(answers[3]["ok"], true) << answers[3];
  EXPECT_TRUE(answers[3]["value"]["error"].get<std::string>().starts_with(
      "网络连接超时，未能访问 127.0.0.1"))
      << answers[3];
  for (int id : {1, 2}) {
    ASSERT_EQ(answers[id]["ok"], true) << answers[id];
    const auto& value = answers[id]["value"];
    EXPECT_EQ(value["success"], true) << value;
    EXPECT_EQ(value["response"], "模型调用成功（openai-completions，HTTP 200）：pong");
    EXPECT_EQ(value["request_path"], "/chat/completions");
    EXPECT_TRUE(value["latency_ms"].is_number_unsigned());
  }
}

}  // namespace
}  // namespace qm::commands::providers
