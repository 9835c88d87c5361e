// The agents' credential files: profile documents, the key sync, the OAuth
// import, the legacy clean-up and the sync command on both release forms.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/providers/auth_profiles.h"
#include "support/fake_release.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::providers {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits without the file type. If stat fails, the failure is recorded and
// the zeroed struct gives 0, which cannot pass for 0600.
unsigned mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 0777;
}

// GoogleTest builds the fixture anew for each test, so each starts with its own TempHome and no
// agent files.
class AuthProfiles : public ::testing::Test {
 protected:
  fs::path agent_file(const std::string& id, const std::string& name) const {
    return temp.state / "agents" / id / "agent" / name;
  }
  test::TempHome temp;
};

TEST_F(AuthProfiles, provider_names_are_trimmed_lowered_and_mapped) {
  // Trimming covers the ideographic space as well as ASCII blanks, and lowering covers accented
  // Latin, Greek, Cyrillic and full-width letters. Only then is the name looked up among the
  // aliases; a name without an alias is returned in its lowered form.
  const std::pair<std::string, std::string> cases[] = {
      {" ZhiPu ", "zai"},       {"GLM", "zai"},
      {"z.ai", "zai"},          {"Z-AI", "zai"},
      {"zai", "zai"},           {"MiniMax-CN", "minimax"},
      {"openai", "openai"},     {"", ""},
      {"\u3000Qwen\t", "qwen"}, {"ÀÉ-Ωmega-Дом-ＡＩ", "àé-ωmega-дом-ａｉ"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(normalize_auth_provider(name), expected) << name;
}

TEST_F(AuthProfiles, minimax_keys_are_filed_by_the_host_of_their_base_url) {
  // Only the host decides. Its case, a user name and a port do not matter, and a host without a
  // scheme is accepted. The same name in the path does not count, and neither does a URL that
  // cannot be read, which falls back to default like a missing one. An upper-case scheme also ends
  // at default.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, "minimax:default"},
      {"  ", "minimax:default"},
      {"api.minimaxi.com/v1", "minimax:cn"},
      {"https://API.MiniMaxi.com/anthropic", "minimax:cn"},
      {"http://user@api.minimax.io:443/v1", "minimax:global"},
      {"https://example.com/minimax.io", "minimax:default"},
      {"HTTPS://api.minimaxi.com", "minimax:default"},
      {"https://", "minimax:default"},
      {"https://bad host/", "minimax:default"},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(api_key_profile_id("minimax", url), expected) << url.value_or("none");
  // The host is considered for minimax alone; other providers are filed under default whatever
  // their URL.
  EXPECT_EQ(api_key_profile_id("zai", "api.minimaxi.com"), "zai:default");
}

TEST_F(AuthProfiles, the_sync_command_writes_exactly_one_new_profile_file_per_agent) {
  // Both names normalise to zai. They are there to show that one sync removes just the first match
  // in key order, "ZHIPU", and leaves the other.
  temp.write(agent_file("main", "auth.json"),
             R"({"ZHIPU":{"type":"api_key","key":"old"},"zai":{"type":"api_key","key":"z"}})");
  testing::LogCapture log(log::kConfig);
  // Provider and key are both given with blanks around them; the file below must hold the trimmed
  // key under the normalised name.
  auto answer = sync_provider_api_key_to_all_agents(" ZhiPu ", " k1 ", std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  // Without a configuration file the only agent is main.
  EXPECT_EQ(*answer, "API Key 已保存，并同步到 1 个代理");
  auto file = agent_file("main", "auth-profiles.json");
  // The exact text is compared, so the indentation, the sorted members and the final newline are
  // part of the expectation.
  EXPECT_EQ(test::read_text(file),
            "{\n  \"profiles\": {\n    \"zai:default\": {\n      \"key\": \"k1\",\n"
            "      \"provider\": \"zai\",\n      \"type\": \"api_key\"\n    }\n  },\n"
            "  \"version\": 1\n}\n");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(test::read_json(agent_file("main", "auth.json")),
            Json::parse(R"({"zai":{"type":"api_key","key":"z"}})"));
  EXPECT_EQ(mode_of(agent_file("main", "auth.json")), 0600u);
  // On a release with profile files the key must not bring a configuration file into being.
  EXPECT_FALSE(fs::exists(temp.config_path()));
  // A second sync with a longer key: "k1" could turn up in the log by chance, this text could not.
  ASSERT_TRUE(sync_provider_api_key_to_all_agents("zai", "k1-secret-key", std::nullopt));
  EXPECT_EQ(log.text().find("k1-secret-key"), std::string::npos);

  // A blank name or key is answered with a text of its own as a success, not as an error.
  for (const auto& [name, key] : {std::pair{"  ", "k"}, std::pair{"openai", " \t"}})
    EXPECT_EQ(sync_provider_api_key_to_all_agents(name, key, std::nullopt), "未执行 API Key 同步");
  EXPECT_FALSE(fs::exists(agent_file("main", "auth-profiles.json.tmp")));
}

TEST_F(AuthProfiles, a_key_reaches_every_agent_and_replaces_only_its_own_profiles) {
  // The list names two agents and main comes on top, hence the count of 3. The "~" in agentDir
  // stands for the home folder, so b keeps its file outside the state folder.
  Json document =
      Json::parse(R"({"agents":{"list":[{"id":"b","agentDir":"~/b-agent"},{"id":"a"}]}})");
  temp.write(agent_file("a", "auth-profiles.json"), R"({"version":2,"profiles":{
      "minimax:cn":{"type":"api_key","provider":"minimax","key":"cn"},
      "minimax:global":{"type":"api_key","provider":"minimax","key":"gl"},
      "openai:default":{"type":"oauth","provider":"openai","access":"t","extra":1},
      "mine:x":{"type":"token"}}})");
  // The lock is a temporary and lasts only to the end of this statement, so the next sync can take
  // it afresh.
  auto count =
      sync_api_key_to_agents(config::lock_config_write(), document,
                             config::KeyStore::kAgentProfiles, "minimax-cn", "mk", std::nullopt);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 3u);
  // "minimax-cn" normalises to minimax and no URL is given, so the key goes to minimax:default.
  // The cn and global profiles belong to the same provider and are removed, or an outdated key
  // could still be picked. The file's version 2 and the profiles of others stay.
  EXPECT_EQ(test::read_json(agent_file("a", "auth-profiles.json")), Json::parse(R"({"version":2,
      "profiles":{"minimax:default":{"type":"api_key","provider":"minimax","key":"mk"},
      "openai:default":{"type":"oauth","provider":"openai","access":"t","extra":1},
      "mine:x":{"type":"token"}}})"));
  EXPECT_TRUE(fs::exists(temp.home / "b-agent" / "auth-profiles.json"));
  EXPECT_TRUE(fs::exists(agent_file("main", "auth-profiles.json")));

  // Now the host selects minimax:cn, and the minimax:default written just before disappears in
  // turn.
  ASSERT_TRUE(sync_api_key_to_agents(config::lock_config_write(), document,
                                     config::KeyStore::kAgentProfiles, "minimax", "cn2",
                                     "api.minimaxi.com"));
  // The new profile has the same id as the OAuth one and replaces it completely: access and extra
  // are not merged into it.
  ASSERT_TRUE(sync_api_key_to_agents(config::lock_config_write(), document,
                                     config::KeyStore::kAgentProfiles, "OpenAI", "sk",
                                     std::nullopt));
  EXPECT_EQ(test::read_json(agent_file("a", "auth-profiles.json"))["profiles"], Json::parse(R"({
      "minimax:cn":{"type":"api_key","provider":"minimax","key":"cn2"},
      "openai:default":{"type":"api_key","provider":"openai","key":"sk"},
      "mine:x":{"type":"token"}})"));

  auto before = test::read_text(agent_file("a", "auth-profiles.json"));
  // A blank key reaches no agent and gives 0. It must not blank out the stored keys.
  EXPECT_EQ(sync_api_key_to_agents(config::lock_config_write(), document,
                                   config::KeyStore::kAgentProfiles, "openai", "   ", std::nullopt),
            0u);
  EXPECT_EQ(test::read_text(agent_file("a", "auth-profiles.json")), before);
}

TEST_F(AuthProfiles, a_damaged_profiles_file_stops_the_sync_at_its_agent_and_stays) {
  Json document = Json::parse(R"({"agents":{"list":[{"id":"a"},{"id":"b"}]}})");
  const std::string damaged = R"({"profiles":{"zai:default":{"key":"sk-half-written)";
  temp.write(agent_file("b", "auth-profiles.json"), damaged);
  // The listed agents come before main. The sync writes a, fails at b and never gets to main,
  // which the checks below read off the files.
  auto count = sync_api_key_to_agents(config::lock_config_write(), document,
                                      config::KeyStore::kAgentProfiles, "zai", "k", std::nullopt);
  ASSERT_FALSE(count);
  EXPECT_TRUE(count.error().starts_with("解析 JSON 失败 (" +
                                        path_text(agent_file("b", "auth-profiles.json")) + "): "))
      << count.error();
  // The parser's quote of where it stopped would show part of the key.
  EXPECT_EQ(count.error().find("sk-half"), std::string::npos) << count.error();
  // What was written before the failure stays; there is no rollback.
  EXPECT_TRUE(fs::exists(agent_file("a", "auth-profiles.json")));
  // The damaged text is kept byte for byte, since overwriting it would lose whatever could still
  // be rescued from it.
  EXPECT_EQ(test::read_text(agent_file("b", "auth-profiles.json")), damaged);
  EXPECT_FALSE(fs::exists(agent_file("main", "auth-profiles.json")));
}

TEST_F(AuthProfiles, the_legacy_file_loses_only_an_api_key_entry_and_goes_when_empty) {
  Json document = Json::object();
  auto legacy = agent_file("main", "auth.json");
  struct Case {
    std::string before;
    std::optional<std::string> after;  // none: the file is deleted
  };
  // An entry without a type counts as an API key if it has a key or apiKey member, even a null
  // one. Only the first name that matches in key order is examined: "QWEN" sorts before "qwen" and
  // is an OAuth entry, so the API key behind it stays too. An entry or a document that is not an
  // object is left alone.
  const Case cases[] = {
      {R"({"Qwen":{"apiKey":null}})", std::nullopt},
      {R"({"qwen":{"key":"x"},"other":1})", R"({"other":1})"},
      {R"({"QWEN":{"type":"oauth"},"qwen":{"type":"api_key"}})",
       R"({"QWEN":{"type":"oauth"},"qwen":{"type":"api_key"}})"},
      {R"({"qwen":"text"})", R"({"qwen":"text"})"},
      {R"([1])", R"([1])"},
  };
  for (const auto& c : cases) {
    temp.write(legacy, c.before);
    ASSERT_TRUE(remove_legacy_auth_key(config::lock_config_write(), document, "main", "qwen"))
        << c.before;
    if (c.after)
      EXPECT_EQ(test::read_json(legacy), Json::parse(*c.after)) << c.before;
    else
      EXPECT_FALSE(fs::exists(legacy)) << c.before;
  }
  fs::remove(legacy);
  // A missing file means there is nothing to clean up, which is a success.
  EXPECT_TRUE(remove_legacy_auth_key(config::lock_config_write(), document, "main", "qwen"));
  // The agent id becomes part of the path, and ".." would lead out of the agents folder.
  EXPECT_FALSE(remove_legacy_auth_key(config::lock_config_write(), document, "..", "qwen"));
}

TEST_F(AuthProfiles, oauth_credentials_are_added_where_an_agent_lacks_them) {
  Json document = Json::parse(R"({"agents":{"list":[{"id":"a"}]}})");
  // Without an oauth.json the import succeeds and creates no profile files.
  EXPECT_TRUE(import_oauth_credentials(config::lock_config_write(), document,
                                       config::KeyStore::kAgentProfiles));
  EXPECT_FALSE(fs::exists(agent_file("main", "auth-profiles.json")));

  temp.write(temp.state / "credentials" / "oauth.json", R"({
      "anthropic":{"access":"a1","refresh":"r1","expires":123,"email":null,"ignored":true},
      "openai":{"access":"a2"},
      "broken":"text"})");
  temp.write(agent_file("a", "auth-profiles.json"),
             R"({"profiles":{"anthropic:default":{"type":"api_key","key":"k"}}})");
  ASSERT_TRUE(import_oauth_credentials(config::lock_config_write(), document,
                                       config::KeyStore::kAgentProfiles));
  // Only known members are copied, so "ignored" is dropped, while a null email is kept as null.
  // Members that are absent, such as refresh for openai, are not invented, and the text under
  // "broken" gives no profile.
  EXPECT_EQ(test::read_json(agent_file("main", "auth-profiles.json")), Json::parse(R"({
      "version":1,"profiles":{
      "anthropic:default":{"type":"oauth","provider":"anthropic","access":"a1","refresh":"r1",
                           "expires":123,"email":null},
      "openai:default":{"type":"oauth","provider":"openai","access":"a2"}}})"));
  EXPECT_EQ(mode_of(agent_file("main", "auth-profiles.json")), 0600u);
  // Agent a keeps its own anthropic:default and gains only openai:default.
  EXPECT_EQ(test::read_json(agent_file("a", "auth-profiles.json"))["profiles"].size(), 2u);

  // Nothing to add: the file is not written again.
  auto text = R"({"profiles":{"anthropic:default":1,"openai:default":2}})";
  // The values are plain numbers on purpose: the id alone decides whether a profile is there.
  temp.write(agent_file("a", "auth-profiles.json"), text);
  ASSERT_TRUE(import_oauth_credentials(config::lock_config_write(), document,
                                       config::KeyStore::kAgentProfiles));
  // The raw text is compared because a rewrite with the same content would still change the
  // layout.
  EXPECT_EQ(test::read_text(agent_file("a", "auth-profiles.json")), text);

  temp.write(temp.state / "credentials" / "oauth.json", "{not json");
  auto damaged = import_oauth_credentials(config::lock_config_write(), document,
                                          config::KeyStore::kAgentProfiles);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().starts_with("解析 JSON 失败 (")) << damaged.error();
  // The sync command fails on the same damaged file, so it does not report a key as synced while
  // the import is broken.
  EXPECT_FALSE(sync_provider_api_key_to_all_agents("zai", "k", std::nullopt));
}

// From 2026.9.6 on an auth-profiles.json, even an empty one, makes every
// model-auth read of OpenClaw fail, so the key goes into the provider entry.
TEST_F(AuthProfiles, on_a_release_without_profile_files_the_key_goes_into_the_provider_entry) {
  test::use_release(temp, "2026.9.6", test::object_schema({{"models", Json::object()}}));
  ASSERT_EQ(config::installed_key_store(), config::KeyStore::kConfigEntry);
  // The provider is stored under its alias zhipu. The key has to land in that entry, found by
  // normalised name, and not in a second one called zai.
  temp.write(temp.config_path(), R"({"models":{"providers":{"zhipu":{"baseUrl":"u","models":[]}}},
      "agents":{"list":[{"id":"a"}]}})");
  // Credentials that could be imported are present, so the missing profile files below also show
  // that no import took place.
  temp.write(temp.state / "credentials" / "oauth.json", R"({"openai":{"access":"a"}})");
  testing::LogCapture log(log::kConfig);
  auto answer = sync_provider_api_key_to_all_agents(" ZhiPu ", " k1-secret-key ", std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  // The key is written once, but the answer still counts the agents that use it: main and a.
  EXPECT_EQ(*answer, "API Key 已保存，并同步到 2 个代理");
  EXPECT_EQ(test::read_json(temp.config_path())["models"]["providers"],
            Json::parse(R"({"zhipu":{"apiKey":"k1-secret-key","baseUrl":"u","models":[]}})"));
  EXPECT_FALSE(fs::exists(agent_file("main", "auth-profiles.json")));
  EXPECT_FALSE(fs::exists(agent_file("a", "auth-profiles.json")));
  EXPECT_EQ(log.text().find("k1-secret-key"), std::string::npos);

  Json document = Json::parse(R"({"models":{"providers":{"zai":{"apiKey":"old"}}}})");
  // This overload changes the document in memory and leaves saving to its caller. With no agents
  // listed the count is 1, for main.
  EXPECT_EQ(sync_api_key_to_agents(config::lock_config_write(), document,
                                   config::KeyStore::kConfigEntry, "glm", "new", std::nullopt),
            1u);
  EXPECT_EQ(document["models"]["providers"]["zai"]["apiKey"], "new");
  // A provider that was never saved gets an entry only with its base URL,
  // which 2026.9.6 requires of a provider it does not ship.
  document = Json::object();
  auto unsaved =
      sync_api_key_to_agents(config::lock_config_write(), document, config::KeyStore::kConfigEntry,
                             "MyCorp", "q", std::nullopt);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "Provider MyCorp 尚未保存，请先保存该 Provider 再同步 API Key");
  // The refusal comes after models.providers was created, so the empty object remains, but no
  // entry for the provider.
  EXPECT_EQ(document, Json::parse(R"({"models":{"providers":{}}})"));
  // With a base URL the entry can be made. It gets the normalised name "qwen", and the blanks
  // around the URL are trimmed.
  EXPECT_EQ(sync_api_key_to_agents(config::lock_config_write(), document,
                                   config::KeyStore::kConfigEntry, "Qwen", "q", " https://q/v1 "),
            1u);
  EXPECT_EQ(
      document,
      Json::parse(R"({"models":{"providers":{"qwen":{"apiKey":"q","baseUrl":"https://q/v1"}}}})"));
  // A list in place of the object is refused and not replaced, since replacing it would discard
  // what the user has there.
  document = Json::parse(R"({"models":{"providers":[]}})");
  auto refused = sync_api_key_to_agents(config::lock_config_write(), document,
                                        config::KeyStore::kConfigEntry, "qwen", "q", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "models.providers 配置格式无效");

  // The store follows the release installed at the moment of the call: going back to an older one
  // brings the profile files back.
  test::use_release(temp, "2026.5.7", test::object_schema({{"models", Json::object()}}));
  EXPECT_EQ(config::installed_key_store(), config::KeyStore::kAgentProfiles);
}

}  // namespace
}  // namespace qm::commands::providers
