// The AI page's provider and model writes, judged by the real OpenClaw: every
// file they leave must be one the release accepts, and the key must stay
// where the release reads it.
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

// Sends one manager command at a time and has the release judge the file it leaves in the
// temporary home. The tests chain such calls, so each step starts from the configuration the
// previous one wrote.
class RealProviders : public test::RealGatewayFixture {
 protected:
  // The answer's value, failing the test on an error answer.
  Json call(const std::string& cmd, Json args = Json::object()) {
    auto answers = test::run_test_host({test::host_request(1, cmd, std::move(args))});
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // After an error answer the caller gets null, so a comparison with the expected message fails
    // as well.
    EXPECT_TRUE(answers[1].contains("value")) << cmd << ": " << answers[1];
    return answers[1].value("value", Json());
  }

  void expect_valid(const std::string& after) {
    auto verdict = test::validate_openclaw_config();
    // The text: a file no save changed is still the user's JSON5.
    auto file = test::read_text(temp_->config_path());
    // No verdict at all and a verdict of invalid are told apart here. A failed ASSERT leaves this
    // helper but not the calling test, and `after` names the step that was being judged.
    ASSERT_TRUE(verdict.has_value()) << after << ": " << verdict.error() << "\n" << file;
    EXPECT_EQ(verdict->value("valid", false), true) << after << ": " << verdict->dump() << "\n"
                                                    << file;
  }
};

TEST_F(RealProviders, saving_choosing_and_deleting_a_provider_leave_a_file_openclaw_accepts) {
  // One model carries all the fields used here and the other omits limits, reasoning and cost, so
  // the saved file must be valid for both shapes.
  Json models = {{{"id", "glm-4.6"},
                  {"name", "GLM-4.6"},
                  {"input", {"text"}},
                  {"contextWindow", 200000},
                  {"maxTokens", 8192},
                  {"reasoning", true},
                  {"cost", {{"input", 1}, {"output", 2}}}},
                 {{"id", "glm-4.5v"}, {"name", "GLM-4.5V"}, {"input", {"text", "image"}}}};
  // The spaces around the key and the spaces and capitals in the API type are deliberate input:
  // the overview below must show the key without them, and the release must accept the type that
  // gets written.
  EXPECT_EQ(call("save_provider", {{"providerName", "zai"},
                                   {"baseUrl", "https://open.bigmodel.cn/api/paas/v4"},
                                   {"apiKey", " zk-integration-key-123 "},
                                   {"apiType", " OpenAI "},
                                   {"models", models},
                                   {"agentId", "main"}}),
            "Provider zai 已保存");
  expect_valid("save_provider");

  auto overview = call("get_ai_config");
  ASSERT_EQ(overview["configured_providers"].size(), 1u) << overview.dump(2);
  EXPECT_EQ(overview["configured_providers"][0]["api_key"], "zk-integration-key-123");
  EXPECT_EQ(overview["configured_providers"][0]["has_api_key"], true);

  // The release's own reading of the key: it knows the provider has one.
  auto status = commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"models", "status", "--json"}, .limit = std::chrono::seconds(120)}));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_NE(status->dump().find("zai"), std::string::npos) << status->dump(2);

  EXPECT_EQ(call("set_primary_model", {{"modelId", "zai/glm-4.6"}}), "主模型已设置为 zai/glm-4.6");
  expect_valid("set_primary_model");
  // glm-4.5 is not among the models saved above (glm-4.6 and glm-4.5v), so this covers adding an
  // id that the provider's own list does not have.
  EXPECT_EQ(call("add_available_model", {{"modelId", "zai/glm-4.5"}}), "模型 zai/glm-4.5 已添加");
  EXPECT_EQ(call("remove_available_model", {{"modelId", "zai/glm-4.5"}}),
            "模型 zai/glm-4.5 已移除");
  expect_valid("the available models");

  EXPECT_EQ(call("delete_provider", {{"providerName", "zai"}}), "Provider zai 已删除");
  expect_valid("delete_provider");
  auto file = test::read_json(temp_->config_path());
  // Indexing a missing section yields null, which contains nothing, so this holds both when the
  // provider's entry is gone and when the whole section is.
  EXPECT_FALSE(file["models"]["providers"].contains("zai")) << file.dump(2);
  // The primary model was zai/glm-4.6, so deleting the provider must also take away the default
  // that points to it.
  EXPECT_FALSE(file["agents"]["defaults"].contains("model")) << file.dump(2);
  overview = call("get_ai_config");
  EXPECT_EQ(overview["primary_model"], nullptr);
  EXPECT_EQ(overview["configured_providers"], Json::array());
}

// What the page sends back for a provider it was shown and did not edit.
Json page_save_args(const Json& shown) {
  // The provider's own type comes first, then the first model that has one, then
  // "openai-completions". The provider `local` below states none and takes the type of qwen3:8b.
  // `shown` is const, so the keys read here must exist, even if their value is null.
  Json api = shown["api_type"];
  for (const auto& model : shown["models"])
    if (api.is_null() && model["api_type"].is_string()) api = model["api_type"];
  if (api.is_null()) api = "openai-completions";
  Json models = Json::array();
  for (const auto& model : shown["models"]) {
    // Text always leads and the others follow in a fixed order, so llava's ["image", "text"] is
    // sent back as ["text", "image"]. The test below still expects the user's order in the file.
    Json input = {"text"};
    for (const char* modality : {"image", "audio", "video"})
      if (std::find(model["input"].begin(), model["input"].end(), Json(modality)) !=
          model["input"].end())
        input.push_back(modality);
    // The arguments say more and less than the file: llava gets an `api` and qwen3:8b a
    // `reasoning` of false that the user never wrote, while the cost of MiniMax-M2 goes as null
    // and fields such as `params` and `compat` are not sent. A save must neither add the former
    // nor drop the latter.
    models.push_back(
        {{"id", model["id"]},
         {"name", model["name"]},
         {"api", model["api_type"].is_string() ? model["api_type"] : api},
         {"input", input},
         {"managerTags", model["managerTags"]},
         {"contextWindow", model["context_window"]},
         {"maxTokens", model["max_tokens"]},
         {"reasoning", model["reasoning"].is_boolean() ? model["reasoning"] : Json(false)},
         {"cost", nullptr}});
  }
  return {{"providerName", shown["name"]},
          {"baseUrl", shown["base_url"]},
          {"apiKey", shown["api_key"]},
          {"apiType", api},
          {"models", models},
          {"agentId", "main"}};
}

// A configuration as users write it, saved from the page without edits: the
// release reads the same file, with the same plug-ins, and the same keys.
TEST_F(RealProviders, providers_saved_without_edits_leave_the_users_file_as_it_was) {
  // This also decides where keys lie: for 2026.9.6 no auth-profiles.json is written, and the saves
  // must not create one.
  bool retired_profiles = test::real_openclaw_version() == "2026.9.6";
  // 2026.5.7 wants a model list in every provider and knows no thinking
  // levels; 2026.9.6 takes a provider OpenClaw knows with none.
  std::string text = fmt::format(R"json5({{
    // hand-written
    gateway: {{ mode: "local", port: {}, bind: "loopback", auth: {{ mode: "token", token: "{}" }} }},
    models: {{
      mode: "merge",
      providers: {{
        moonshot: {{ baseUrl: "https://api.moonshot.cn/v1", apiKey: "${{MOONSHOT_API_KEY}}",
                    api: "openai-completions", {} }},
        minimax: {{
          baseUrl: "https://api.minimaxi.com/anthropic", api: "anthropic-messages", authHeader: true,
          headers: {{ "X-Team": "research" }},
          models: [ {{ id: "MiniMax-M2", name: "MiniMax M2", reasoning: true, input: ["text"],
                      contextWindow: 204800, maxTokens: 131072, {}
                      cost: {{ input: 0.3, output: 1.2, cacheRead: 0.03, cacheWrite: 0.375 }} }} ],
        }},
        local: {{
          baseUrl: "http://127.0.0.1:9/v1", apiKey: "sk-local-0123456789", timeoutSeconds: 120,
          models: [
            {{ id: "qwen3:8b", name: "Qwen3 8B", api: "openai-completions", contextTokens: 32768,
              params: {{ temperature: 0.6 }}, compat: {{ supportsTools: true }} }},
            {{ id: "llava", name: "llava", input: ["image", "text"], reasoning: false }},
          ],
        }},
      }},
    }},
    agents: {{
      defaults: {{
        model: {{ primary: "minimax/MiniMax-M2", fallbacks: ["local/qwen3:8b"] }},
        imageModel: "local/llava",
        models: {{ "minimax/MiniMax-M2": {{ alias: "mm" }}, "local/qwen3:8b": {{}},
                  "moonshot/kimi-k2-0905-preview": {{ alias: "kimi" }} }},
      }},
      list: [ {{ id: "main", default: true }},
              {{ id: "writer", model: {{ primary: "moonshot/kimi-k2-0905-preview", fallbacks: [] }} }} ],
    }},
  }})json5",
                                 port_, token_, retired_profiles ? "" : "models: [],",
                                 retired_profiles ? R"(thinkingLevelMap: { high: "high" },)" : "");
  // Gives the `${MOONSHOT_API_KEY}` reference a value to resolve to. If a save wrote that value in
  // place of the reference, the comparison with `before` would fail.
  temp_->env.set("MOONSHOT_API_KEY", "sk-moonshot-from-env");
  temp_->write(temp_->config_path(), text);
  auto profiles_file = temp_->state / "agents" / "main" / "agent" / "auth-profiles.json";
  // minimax has no apiKey in the configuration; for 2026.5.7 its key is in this profile, which the
  // saves must leave unchanged.
  Json profiles = {
      {"version", 1},
      {"profiles",
       {{"minimax:cn",
         {{"type", "api_key"}, {"provider", "minimax"}, {"key", "mm-key-0123456789"}}}}}};
  if (!retired_profiles) temp_->write(profiles_file, profiles.dump(2));
  auto before = parse_json5(text);
  ASSERT_TRUE(before) << before.error();
  // The verdict and the plug-ins are taken before the first save, so that a later difference can
  // be put down to the saves.
  ASSERT_EQ(test::openclaw_config_verdict(), "valid");
  auto plugins = test::enabled_openclaw_plugins();
  ASSERT_TRUE(plugins) << plugins.error();

  auto overview = call("get_ai_config");
  ASSERT_EQ(overview["configured_providers"].size(), 3u) << overview.dump(2);
  // All three saves use the one overview read at the start and build on each other's file. The
  // whole document is compared after each, so damage to another provider or to the agents shows up
  // at the save that caused it.
  for (const auto& shown : overview["configured_providers"]) {
    EXPECT_EQ(call("save_provider", page_save_args(shown)),
              fmt::format("Provider {} 已保存", shown["name"].get<std::string>()));
    // Parsed as JSON5 because an untouched file still has its comments and unquoted keys; the
    // comparison is of values, not of text.
    auto after = parse_json5(test::read_text(temp_->config_path()));
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, *before) << shown["name"];
  }
  if (retired_profiles)
    EXPECT_FALSE(std::filesystem::exists(profiles_file));
  else
    EXPECT_EQ(test::read_json(profiles_file), profiles);
  expect_valid("the unchanged saves");
  auto plugins_after = test::enabled_openclaw_plugins();
  ASSERT_TRUE(plugins_after) << plugins_after.error();
  // A file can stay valid and still switch plug-ins on or off, so the enabled ones are compared
  // separately.
  EXPECT_EQ(*plugins_after, *plugins);
}

}  // namespace
}  // namespace qm
