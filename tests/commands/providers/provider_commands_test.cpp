// The AI page's reads and writes of providers and models, on real files in a
// temporary home: the lock, the label, the refresh and the answer.
#include <gtest/gtest.h>

#include "commands/config/store/config_write_lock.h"
#include "commands/providers/ai_config_commands.h"
#include "commands/providers/auth_profiles.h"
#include "commands/providers/provider_commands.h"
#include "support/fake_release.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::providers {
namespace {

namespace fs = std::filesystem;

// The name is copied from the id before the id is moved away; the other way round it would be
// taken from a moved-from string.
ModelConfig model(std::string id) {
  ModelConfig model;
  model.name = id;
  model.id = std::move(id);
  return model;
}

// Builds the arguments of a save with a fixed address and API type. An absent `key` stands for a
// save that brings no key, which the tests treat differently from a given one.
SaveProviderArgs provider(std::string name, std::optional<std::string> key,
                          std::vector<ModelConfig> models = {model("glm-4")}) {
  SaveProviderArgs args;
  args.provider_name = std::move(name);
  args.base_url = "https://open.bigmodel.cn/api/paas/v4";
  args.api_type = "openai-completions";
  args.api_key = std::move(key);
  args.models = std::move(models);
  return args;
}

// The test framework builds a new fixture for each test, so files, recorded labels and a refresh
// result set by one test do not reach the next.
class ProviderCommands : public ::testing::Test {
 protected:
  fs::path profiles_of(const std::string& agent) const {
    return temp.state / "agents" / agent / "agent" / "auth-profiles.json";
  }
  // Writes the file directly, past the commands, to set up a starting state.
  void write_config(const Json& document) const {
    temp.write(temp.config_path(), document.dump(2));
  }
  // Reads the file again on each call, so a check sees what a command really wrote. A value kept
  // from an earlier call does not follow later writes.
  Json config() const { return test::read_json(temp.config_path()); }

  test::TempHome temp;
  // The refresh's fallback start takes the lock: it must be free.
  test::RecordedRefreshes refresh{
      [](std::string_view label) { EXPECT_FALSE(config::config_write_lock_held_here()) << label; }};
};

TEST_F(ProviderCommands, a_saved_key_goes_to_every_agent_and_the_entry_keeps_an_empty_key) {
  // Only `work` is listed. The key still has to reach `main` as well, as the loop over both agents
  // checks.
  write_config({{"agents", {{"list", {{{"id", "work"}}}}}}});
  qm::testing::LogCapture capture(log::kConfig);
  // The blanks around the name are deliberate: the config entry keeps the name exactly as given,
  // while the profile is filed under the normalised `zai`. The key is trimmed.
  auto answer = save_provider(provider(" ZhiPu ", std::string(" k1-secret-value ")));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Provider  ZhiPu  已保存");
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"AI Provider 配置"});

  Json saved = config();
  const Json& entry = saved["models"]["providers"][" ZhiPu "];
  // The key now lives in the agents' profiles, and the entry holds an empty text in its place.
  EXPECT_EQ(entry["apiKey"], "");
  EXPECT_EQ(entry["api"], "openai-completions");
  // `model` sets no such member, so it is the save that adds it.
  EXPECT_EQ(entry["models"][0]["compat"], Json({{"supportsDeveloperRole", false}}));
  // The list key joins the provider's name as given, a slash and the model id, hence the blank
  // before the slash.
  EXPECT_EQ(saved["agents"]["defaults"]["models"], Json({{" ZhiPu /glm-4", Json::object()}}));
  // No release answered whether it takes the stamp: none is written.
  EXPECT_FALSE(saved.contains("meta"));
  for (const char* agent : {"main", "work"}) {
    Json profiles = test::read_json(profiles_of(agent));
    EXPECT_EQ(profiles["profiles"]["zai:default"],
              Json({{"type", "api_key"}, {"provider", "zai"}, {"key", "k1-secret-value"}}))
        << agent;
  }
  // Covers the whole save: the key must not turn up in the log.
  EXPECT_EQ(capture.text().find("k1-secret-value"), std::string::npos);

  // Saved again without a key: the shared key stays, no credential file changes.
  auto before = test::read_text(profiles_of("main"));
  ASSERT_TRUE(save_provider(provider(" ZhiPu ", std::nullopt, {})));
  EXPECT_EQ(test::read_text(profiles_of("main")), before);
  EXPECT_EQ(config()["models"]["providers"][" ZhiPu "]["apiKey"], "");
  // The save brought an empty model list, so the model listed for this provider before is gone
  // from the available ones.
  EXPECT_EQ(config()["agents"]["defaults"]["models"], Json::object());

  auto overview = load_ai_config_overview();
  ASSERT_TRUE(overview) << overview.error();
  ASSERT_EQ(overview->configured_providers.size(), 1u);
  // The entry's own key is empty. The overview finds the real one in the profile `zai:default`,
  // although the entry is called ` ZhiPu `.
  EXPECT_EQ(overview->configured_providers[0].api_key, "k1-secret-value");
  // The mask keeps the first four and the last four characters: `k1-secret-value` gives `k1-s` and
  // `alue`.
  EXPECT_EQ(overview->configured_providers[0].api_key_masked, "k1-s...alue");
}

TEST_F(ProviderCommands, a_key_kept_only_in_the_entry_survives_a_save_without_a_key) {
  write_config(
      {{"models",
        {{"providers",
          {{"openai",
            {{"apiKey", "sk-only-here"}, {"baseUrl", "x"}, {"headers", {{"a", "b"}}}}}}}}}});
  // A save merges into the stored entry. The key stays because none was given, and `headers` stays
  // although the arguments have no such member here; replacing the entry as a whole would lose
  // both.
  ASSERT_TRUE(save_provider(provider("openai", std::nullopt)));
  Json entry = config()["models"]["providers"]["openai"];
  EXPECT_EQ(entry["apiKey"], "sk-only-here");
  EXPECT_EQ(entry["headers"], Json({{"a", "b"}}));
  // A key that only the entry holds is not copied to the profiles by a save that brings none.
  EXPECT_FALSE(fs::exists(profiles_of("main")));
}

// OpenClaw resolves a reference where it stands; as profile text it would be
// sent as the key itself.
TEST_F(ProviderCommands, a_key_read_from_the_environment_stays_a_reference_in_the_entry) {
  write_config(Json::object());
  ASSERT_TRUE(save_provider(provider("moonshot", std::string(" ${MOONSHOT_API_KEY} "))));
  EXPECT_EQ(config()["models"]["providers"]["moonshot"]["apiKey"], "${MOONSHOT_API_KEY}");
  // The direct sync declines a reference as well: it answers that no sync took place, and no
  // profiles file appears.
  EXPECT_EQ(sync_provider_api_key_to_all_agents("moonshot", "${MOONSHOT_API_KEY}", std::nullopt),
            "未执行 API Key 同步");
  EXPECT_FALSE(fs::exists(profiles_of("main")));
  // A key typed over it replaces it, as any new key does.
  ASSERT_TRUE(save_provider(provider("moonshot", std::string("sk-typed-0123456789"))));
  // The typed key goes to the profiles like any other, and the reference in the entry gives way to
  // an empty text.
  EXPECT_EQ(config()["models"]["providers"]["moonshot"]["apiKey"], "");
  EXPECT_EQ(test::read_json(profiles_of("main"))["profiles"]["moonshot:default"]["key"],
            "sk-typed-0123456789");
}

// The opposite of the usual split: here the entry holds the trimmed key itself, and no profiles
// file is made.
TEST_F(ProviderCommands, a_release_without_agent_profiles_keeps_the_key_in_the_entry) {
  test::use_release(temp, "2026.9.6",
                    test::object_schema({{"meta", {{"lastTouchedVersion", {}}}},
                                         {"models", {{"providers", {}}}},
                                         {"agents", {{"defaults", {}}}}}));
  write_config(Json::object());
  ASSERT_TRUE(save_provider(provider("zai", std::string(" k2 "))));
  Json saved = config();
  EXPECT_EQ(saved["models"]["providers"]["zai"]["apiKey"], "k2");
  // The schema set up above names `lastTouchedVersion` but not `lastTouchedAt`, and no stamp is
  // written.
  EXPECT_FALSE(saved.contains("meta"));
  EXPECT_FALSE(fs::exists(profiles_of("main")));
  auto overview = load_ai_config_overview();
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_EQ(overview->configured_providers[0].api_key, "k2");
  // Checked a second time because reading the overview can itself write a profiles file, as the
  // import of OAuth credentials does.
  EXPECT_FALSE(fs::exists(profiles_of("main")));
}

TEST_F(ProviderCommands, a_release_that_has_the_stamp_gets_it) {
  test::use_release(temp, "2026.5.7",
                    test::object_schema({{"meta", {{"lastTouchedAt", {}}}},
                                         {"models", {{"providers", {}}}},
                                         {"agents", {{"defaults", {}}}}}));
  write_config(Json::object());
  ASSERT_TRUE(save_provider(provider("zai", std::nullopt)));
  auto stamp = config()["meta"]["lastTouchedAt"].get<std::string>();
  // The time is given in UTC with a numeric offset, not with a `Z`.
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
  // A date such as `2026-05-07` fills the places 0 to 9, so the separator before the time stands
  // at 10.
  EXPECT_EQ(stamp[10], 'T') << stamp;
}

// The two failures leave different states. A refused container stops the save before anything is
// written or refreshed; a failed refresh comes after the write, so the caller gets an error
// although the provider is saved.
TEST_F(ProviderCommands, a_refused_container_or_a_failed_refresh_is_the_answer) {
  write_config({{"models", "not an object"}});
  auto refused = save_provider(provider("zai", std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "models 配置格式无效");
  EXPECT_EQ(config()["models"], "not an object");
  EXPECT_TRUE(refresh.labels.empty());

  write_config(Json::object());
  // From here on the recorded refresh answers with this failure.
  refresh.result = fail("刷新失败");
  auto answer = save_provider(provider("zai", std::nullopt));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "刷新失败");
  // The write is not rolled back.
  EXPECT_TRUE(config()["models"]["providers"].contains("zai"));
}

TEST_F(ProviderCommands, the_overview_fails_on_the_first_agents_damaged_profiles_only) {
  write_config({{"agents", {{"list", {{{"id", "zeta"}}}}}},
                {"models", {{"providers", {{"openai", {{"apiKey", "sk-in-config"}}}}}}}});
  // `zeta` is the only agent listed, yet its damaged file does not matter: `main` comes first, and
  // the key is then taken from the config entry.
  temp.write(profiles_of("zeta"), "{not json");
  auto overview = load_ai_config_overview();
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_EQ(overview->configured_providers[0].api_key, "sk-in-config");

  // Cut off inside a key: the parser's quote of what it read must not carry
  // the key into the error text.
  temp.write(profiles_of("main"), R"({"profiles":{"zai:default":{"key":"sk-cut-secret)");
  overview = load_ai_config_overview();
  ASSERT_FALSE(overview);
  EXPECT_TRUE(overview.error().starts_with("解析 JSON 失败 (")) << overview.error();
  // The message still names the damaged file, so that the user can find it.
  EXPECT_NE(overview.error().find(profiles_of("main").string()), std::string::npos);
  EXPECT_EQ(overview.error().find("sk-cut"), std::string::npos) << overview.error();
}

TEST_F(ProviderCommands, reading_the_overview_imports_oauth_credentials_once) {
  write_config(Json::object());
  temp.write(temp.state / "credentials" / "oauth.json",
             Json({{"openai-codex", {{"access", "a"}, {"refresh", "r"}, {"expires", 5}}}}).dump());
  // Reading has a side effect here: the credentials are copied into the profiles of `main`, under
  // the provider's name with `:default` added.
  ASSERT_TRUE(load_ai_config_overview());
  auto first = test::read_text(profiles_of("main"));
  EXPECT_EQ(test::read_json(profiles_of("main"))["profiles"]["openai-codex:default"]["type"],
            "oauth");
  ASSERT_TRUE(load_ai_config_overview());
  // The second read must leave the file as it is, byte for byte, rather than import again.
  EXPECT_EQ(test::read_text(profiles_of("main")), first);
}

// One call has to clear five places: the provider's entry, the default model, the available
// models, the agent's own primary and the credential files. The `openai` data beside them shows
// that the rest stays.
TEST_F(ProviderCommands, deleting_a_provider_clears_its_config_and_every_agents_profiles) {
  write_config(
      {{"agents",
        {{"defaults",
          {{"model", {{"primary", "zhipu/glm-4"}}},
           {"models", {{"zhipu/glm-4", Json::object()}, {"openai/gpt", Json::object()}}}}},
         {"list", {{{"id", "work"}, {"model", {{"primary", "zhipu/glm-4"}}}}}}}},
       {"models",
        {{"providers", {{"zhipu", {{"baseUrl", "x"}}}, {"openai", {{"baseUrl", "y"}}}}}}}});
  // `zai:default` and `glm:x` both belong to `zhipu` once normalised, so both go.
  temp.write(profiles_of("main"), Json({{"profiles",
                                         {{"zai:default", {{"type", "api_key"}, {"key", "1"}}},
                                          {"glm:x", {{"type", "api_key"}, {"key", "2"}}},
                                          {"openai:default", {{"type", "api_key"}, {"key", "3"}}}}},
                                        {"version", 1}})
                                      .dump());
  // The provider's credential is the only one in this second file, and the file itself is gone
  // afterwards instead of staying behind empty.
  temp.write(temp.state / "agents" / "main" / "agent" / "auth.json",
             Json({{"ZhiPu", {{"type", "api_key"}, {"key", "old"}}}}).dump());
  // The work agent has no file: it is neither created nor counted.
  qm::testing::LogCapture capture(log::kConfig);
  auto answer = delete_provider("zhipu");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Provider zhipu 已删除");
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"AI Provider 配置"});
  // One agent is counted, `main`, although two of its files held credentials.
  EXPECT_NE(capture.text().find("(auth_profiles=1)"), std::string::npos) << capture.text();

  Json saved = config();
  EXPECT_EQ(saved["models"]["providers"], Json({{"openai", {{"baseUrl", "y"}}}}));
  EXPECT_EQ(saved["agents"]["defaults"], Json({{"models", {{"openai/gpt", Json::object()}}}}));
  // The primary was all that the agent's model object held, so the `model` key goes with it.
  EXPECT_EQ(saved["agents"]["list"], Json({{{"id", "work"}}}));
  EXPECT_EQ(test::read_json(profiles_of("main"))["profiles"],
            Json({{"openai:default", {{"type", "api_key"}, {"key", "3"}}}}));
  EXPECT_FALSE(fs::exists(temp.state / "agents" / "main" / "agent" / "auth.json"));
  EXPECT_FALSE(fs::exists(profiles_of("work")));
}

// The profiles are dealt with before `openclaw.json` is written. In the other order a damaged file
// would leave the provider gone from the config while its keys remained in the profiles.
TEST_F(ProviderCommands, a_damaged_profiles_file_stops_the_removal_before_openclaw_json) {
  Json document = {{"models", {{"providers", {{"zhipu", {{"baseUrl", "x"}}}}}}}};
  write_config(document);
  temp.write(profiles_of("main"), R"({"profiles":{"zai:default":{"key":"sk-cut-secret)");
  auto answer = delete_provider("zhipu");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("解析 JSON 失败 (")) << answer.error();
  EXPECT_EQ(answer.error().find("sk-cut"), std::string::npos) << answer.error();
  EXPECT_EQ(config(), document);
  EXPECT_TRUE(refresh.labels.empty());
}

TEST_F(ProviderCommands, model_list_and_primary_changes_answer_and_refresh_by_their_labels) {
  write_config(Json::object());
  EXPECT_EQ(add_available_model("openai/gpt-4o"), "模型 openai/gpt-4o 已添加");
  auto once = test::read_text(temp.config_path());
  // Listed already: nothing changes for OpenClaw, and the gateway is left alone.
  EXPECT_EQ(add_available_model("openai/gpt-4o"), "模型 openai/gpt-4o 已添加");
  EXPECT_EQ(test::read_text(temp.config_path()), once);
  // A model that is not listed gets the same answer as a removed one; the difference shows only in
  // the refreshes counted below.
  EXPECT_EQ(remove_available_model("openai/none"), "模型 openai/none 已移除");
  EXPECT_EQ(remove_available_model("openai/gpt-4o"), "模型 openai/gpt-4o 已移除");
  EXPECT_EQ(config()["agents"]["defaults"]["models"], Json::object());
  // The second argument leaves no trace in the answer or in the model written.
  EXPECT_EQ(set_primary_model("zai/glm-4", Json("ignored")), "主模型已设置为 zai/glm-4");
  // With no default model before, the new one is stored as an object with a primary; plain text is
  // kept only where it was there already.
  EXPECT_EQ(config()["agents"]["defaults"]["model"], Json({{"primary", "zai/glm-4"}}));
  // Five calls lead to three refreshes: the first addition, the removal of the listed model and
  // the new primary. Repeating an addition or removing an unlisted model causes none.
  EXPECT_EQ(refresh.labels,
            (std::vector<std::string>{"模型列表配置", "模型列表配置", "主模型配置"}));
}

}  // namespace
}  // namespace qm::commands::providers
