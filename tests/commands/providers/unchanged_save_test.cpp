// The AI page's writes run on a configuration as users write it and are
// handed back what the overview read: an unchanged save changes nothing in
// openclaw.json nor in the agents' credential files.
#include <algorithm>

#include <gtest/gtest.h>

#include "commands/providers/ai_config_commands.h"
#include "commands/providers/provider_commands.h"
#include "support/fake_release.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::providers {
namespace {

namespace fs = std::filesystem;

// Comments, unquoted keys, trailing commas; providers with headers, a header
// switch, per-model keys, a key in the environment, a provider OpenClaw
// knows without a model list of its own; aliases, fallbacks, an agent's own
// model, and keys of OpenClaw's that the manager does not model.
constexpr std::string_view kUserConfig = R"json5({
  // hand-written
  gateway: { mode: "local", port: 18790 },
  models: {
    mode: "merge",
    providers: {
      moonshot: {
        baseUrl: "https://api.moonshot.cn/v1",
        apiKey: "${MOONSHOT_API_KEY}",
        api: "openai-completions",
      },
      minimax: {
        baseUrl: "https://api.minimaxi.com/anthropic",
        api: "anthropic-messages",
        authHeader: true,
        headers: { "X-Team": "research" },
        models: [
          {
            id: "MiniMax-M2",
            name: "MiniMax M2",
            reasoning: true,
            input: ["text"],
            contextWindow: 204800,
            maxTokens: 131072,
            cost: { input: 0.3, output: 1.2, cacheRead: 0.03, cacheWrite: 0.375 },
            thinkingLevelMap: { low: "low", high: "high" },
          },
        ],
      },
      local: {
        baseUrl: "http://127.0.0.1:11434/v1",
        apiKey: "sk-local-0123456789",
        timeoutSeconds: 120,
        models: [
          { id: "qwen3:8b", name: "Qwen3 8B", api: "openai-completions", contextTokens: 32768,
            params: { temperature: 0.6 }, compat: { supportsTools: true } },
          { id: "llava", name: "llava", input: ["image", "text", "document"], reasoning: false },
          "a note the page cannot show",
          { id: "no-name-yet" },
        ],
      },
    },
  },
  agents: {
    defaults: {
      model: { primary: "minimax/MiniMax-M2", fallbacks: ["local/qwen3:8b"] },
      imageModel: "local/llava",
      models: {
        "minimax/MiniMax-M2": { alias: "mm" },
        "local/qwen3:8b": {},
        "moonshot/kimi-k2-0905-preview": { alias: "kimi" },
      },
      workspace: "~/work",
    },
    list: [
      { id: "main", default: true },
      { id: "writer", model: { primary: "moonshot/kimi-k2-0905-preview", fallbacks: [] } },
    ],
  },
})json5";

// A key kept in the first agent's profiles (MiniMax's mainland profile id).
const Json kMainProfiles = {
    {"version", 1},
    {"profiles",
     {{"minimax:cn", {{"type", "api_key"}, {"provider", "minimax"}, {"key", "mm-key-0123456789"}}},
      {"openai-codex:default", {{"type", "oauth"}, {"provider", "openai-codex"}}}}}};

// What the page sends back for a provider it was shown and did not edit:
// its drafts fill a missing name, api and reasoning, and keep of the input
// only the modalities its tags stand for.
SaveProviderArgs page_save_args(const ConfiguredProvider& shown) {
  SaveProviderArgs args;
  args.provider_name = shown.name;
  args.base_url = shown.base_url;
  args.api_key = shown.api_key;
  std::optional<std::string> api = shown.api_type;
  for (const auto& model : shown.models)
    if (!api && model.api_type) api = model.api_type;
  args.api_type = api.value_or("openai-completions");
  for (const auto& model : shown.models) {
    ModelConfig sent;
    sent.id = model.id;
    sent.name = model.name.empty() ? model.id : model.name;
    sent.api = model.api_type.value_or(args.api_type);
    sent.input = {"text"};
    for (const char* modality : {"image", "audio", "video"})
      if (std::ranges::find(model.input, modality) != model.input.end())
        sent.input.emplace_back(modality);
    sent.manager_tags = model.managerTags;
    sent.context_window = model.context_window;
    sent.max_tokens = model.max_tokens;
    sent.reasoning = model.reasoning.value_or(false);
    args.models.push_back(std::move(sent));
  }
  return args;
}

class UnchangedSave : public ::testing::Test {
 protected:
  fs::path profiles_of(const std::string& agent) const {
    return temp.state / "agents" / agent / "agent" / "auth-profiles.json";
  }
  // Lays out the user's files; answers the configuration's meaning.
  Json write_user_files() const {
    temp.write(temp.config_path(), std::string(kUserConfig));
    temp.write(profiles_of("main"), kMainProfiles.dump(2));
    auto parsed = parse_json5(kUserConfig);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(Json());
  }

  // The file's meaning: it may still be the user's JSON5.
  Json config_meaning() const {
    auto parsed = parse_json5(test::read_text(temp.config_path()));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(Json());
  }

  test::TempHome temp;
  test::RecordedRefreshes refresh;
};

struct Release {
  const char* name;
  const char* version;  // "" for a release that cannot be told
};

class UnchangedProviderSave : public UnchangedSave,
                              public ::testing::WithParamInterface<Release> {};

TEST_P(UnchangedProviderSave, every_provider_saved_as_read_leaves_both_files_as_they_were) {
  if (*GetParam().version)
    test::use_release(temp, GetParam().version,
                      test::object_schema({{"meta", {{"lastTouchedAt", {}}}},
                                           {"models", {{"providers", {}}}},
                                           {"agents", {{"defaults", {}}}}}));
  Json before = write_user_files();
  auto overview = load_ai_config_overview();
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_EQ(overview->configured_providers.size(), 3u);
  // The provider without a model list is shown, with none.
  auto moonshot =
      std::ranges::find(overview->configured_providers, "moonshot", &ConfiguredProvider::name);
  ASSERT_NE(moonshot, overview->configured_providers.end());
  EXPECT_TRUE(moonshot->models.empty());
  EXPECT_EQ(moonshot->api_key, "${MOONSHOT_API_KEY}");
  for (const auto& shown : overview->configured_providers) {
    auto answer = save_provider(page_save_args(shown));
    ASSERT_TRUE(answer) << shown.name << ": " << answer.error();
    EXPECT_EQ(config_meaning(), before) << shown.name;
    EXPECT_EQ(test::read_json(profiles_of("main")), kMainProfiles) << shown.name;
    EXPECT_FALSE(fs::exists(profiles_of("writer"))) << shown.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, UnchangedProviderSave,
                         ::testing::Values(Release{"unknown", ""},
                                           Release{"agent_profiles", "2026.5.7"},
                                           Release{"keys_in_entries", "2026.9.6"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnchangedSave, the_default_model_set_to_itself_changes_nothing) {
  Json before = write_user_files();
  auto overview = load_ai_config_overview();
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_TRUE(overview->primary_model);
  ASSERT_TRUE(set_primary_model(*overview->primary_model, std::nullopt));
  EXPECT_EQ(config_meaning(), before);
  // A text default stays text when another model is chosen.
  temp.write(temp.config_path(), R"({"agents":{"defaults":{"model":"a/b"}}})");
  ASSERT_TRUE(set_primary_model("c/d", std::nullopt));
  EXPECT_EQ(config_meaning(), Json::parse(R"({"agents":{"defaults":{"model":"c/d"}}})"));
}

}  // namespace
}  // namespace qm::commands::providers
