// The provider key sync judged by the real OpenClaw: after it, the release's
// model-auth read must work and see the key. 2026.9.6 refuses every such read
// while an agent folder holds an auth-profiles.json, so there the key must
// land where both releases read it.
#include <set>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealKeySync : public test::RealGatewayFixture {};

TEST_F(RealKeySync, after_the_key_sync_the_model_auth_read_works_and_sees_the_key) {
  auto config = test::read_json(temp_->config_path());
  config["models"] = Json::parse(R"({"providers":{"zai":{
      "baseUrl":"https://open.bigmodel.cn/api/paas/v4","api":"openai-completions",
      "models":[{"id":"glm-4.6","name":"GLM 4.6"}]}}})");
  config["agents"] = Json::parse(R"({"defaults":{"model":{"primary":"zai/glm-4.6"}}})");
  temp_->write(temp_->config_path(), config.dump(2));

  const std::string key = "sk-itest-0123456789abcdef";
  auto synced = test::run_test_host(
      {Json{{"id", 1},
            {"cmd", "sync_provider_api_key_to_all_agents"},
            {"args", {{"providerName", " ZhiPu "}, {"apiKey", " " + key + " "}}}}});
  ASSERT_TRUE(synced[1].contains("value")) << synced[1];
  EXPECT_EQ(synced[1]["value"], "API Key 已保存，并同步到 1 个代理");

  auto profiles_file = temp_->state / "agents" / "main" / "agent" / "auth-profiles.json";
  if (test::real_openclaw_version() == "2026.9.6") {
    EXPECT_FALSE(std::filesystem::exists(profiles_file));
    EXPECT_EQ(test::read_json(temp_->config_path())["models"]["providers"]["zai"]["apiKey"], key);
  } else {
    EXPECT_EQ(test::read_json(profiles_file)["profiles"]["zai:default"]["key"], key);
  }

  auto status = commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"models", "status", "--json"}, .limit = std::chrono::seconds(240)}));
  ASSERT_TRUE(status.has_value()) << status.error();
  const Json* zai = nullptr;
  ASSERT_TRUE(status->contains("auth")) << status->dump(2);
  const Json& providers = (*status)["auth"]["providers"];
  ASSERT_TRUE(providers.is_array()) << status->dump(2);
  for (const auto& provider : providers)
    if (provider.is_object() && provider.value("provider", "") == "zai") zai = &provider;
  ASSERT_NE(zai, nullptr) << status->dump(2);
  // OpenClaw shows the key masked: as the profile's label where it reads the
  // profile file, as the effective key where it reads the provider entry.
  EXPECT_NE(zai->dump().find("sk-itest...89abcdef"), std::string::npos) << zai->dump(2);

  auto verdict = test::validate_openclaw_config();
  ASSERT_TRUE(verdict.has_value()) << verdict.error();
  EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump();
}

// 2026.9.6's doctor moves `agents.list` into the keyed `agents.entries`; the
// list reads the same agents before and after, on both releases.
TEST_F(RealKeySync, the_agents_list_reads_the_agents_after_the_doctor_rewrote_them) {
  auto config = test::read_json(temp_->config_path());
  config["agents"] = Json::parse(R"({"list":[{"id":"main","default":true},
      {"id":"writer","identity":{"name":"Writer"}},{"id":"coder"}]})");
  config["bindings"] =
      Json::parse(R"([{"agentId":"writer","type":"route","match":{"channel":"telegram"}}])");
  temp_->write(temp_->config_path(), config.dump(2));

  // Its verdict on the rest of the set-up does not matter here.
  (void)commands::cli::run_openclaw(
      {.args = {"doctor", "--fix", "--yes"}, .limit = std::chrono::seconds(300)});
  auto file = test::read_json(temp_->config_path());
  if (test::real_openclaw_version() == "2026.9.6") {
    ASSERT_TRUE(file["agents"]["entries"].is_object()) << file.dump(2);
  }

  auto listed = test::run_test_host({Json{{"id", 1}, {"cmd", "get_agents_list"}}});
  ASSERT_TRUE(listed[1].contains("value")) << listed[1];
  std::set<std::string> ids;
  for (const auto& agent : listed[1]["value"]) {
    ids.insert(agent["id"].get<std::string>());
    EXPECT_EQ(agent["isDefault"], agent["id"] == "main") << agent.dump();
    if (agent["id"] == "writer") {
      EXPECT_EQ(agent["name"], "Writer");
      EXPECT_EQ(agent["bindings"], Json::parse(R"([{"channel":"telegram","accountId":null}])"));
    }
  }
  EXPECT_EQ(ids, (std::set<std::string>{"coder", "main", "writer"})) << file.dump(2);
  EXPECT_TRUE(std::filesystem::is_directory(temp_->state / "agents" / "coder" / "sessions"));
}

}  // namespace
}  // namespace qm
