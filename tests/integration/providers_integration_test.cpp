// The AI page's provider and model writes, judged by the real OpenClaw: every
// file they leave must be one the release accepts, and the key must stay
// where the release reads it.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_json.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealProviders : public test::RealGatewayFixture {
 protected:
  // The answer's value, failing the test on an error answer.
  Json call(const std::string& cmd, Json args = Json::object()) {
    auto answers = test::run_test_host({test::host_request(1, cmd, std::move(args))});
    EXPECT_TRUE(answers[1].contains("value")) << cmd << ": " << answers[1];
    return answers[1].value("value", Json());
  }

  void expect_valid(const std::string& after) {
    auto verdict = test::validate_openclaw_config();
    auto file = test::read_json(temp_->config_path());
    ASSERT_TRUE(verdict.has_value()) << after << ": " << verdict.error() << "\n" << file.dump(2);
    EXPECT_EQ(verdict->value("valid", false), true) << after << ": " << verdict->dump() << "\n"
                                                    << file.dump(2);
  }
};

TEST_F(RealProviders, saving_choosing_and_deleting_a_provider_leave_a_file_openclaw_accepts) {
  Json models = {{{"id", "glm-4.6"},
                  {"name", "GLM-4.6"},
                  {"input", {"text"}},
                  {"contextWindow", 200000},
                  {"maxTokens", 8192},
                  {"reasoning", true},
                  {"cost", {{"input", 1}, {"output", 2}}}},
                 {{"id", "glm-4.5v"}, {"name", "GLM-4.5V"}, {"input", {"text", "image"}}}};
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
  auto status =
      commands::run_openclaw_json({"models", "status", "--json"}, std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_NE(status->dump().find("zai"), std::string::npos) << status->dump(2);

  EXPECT_EQ(call("set_primary_model", {{"modelId", "zai/glm-4.6"}}), "主模型已设置为 zai/glm-4.6");
  expect_valid("set_primary_model");
  EXPECT_EQ(call("add_available_model", {{"modelId", "zai/glm-4.5"}}), "模型 zai/glm-4.5 已添加");
  EXPECT_EQ(call("remove_available_model", {{"modelId", "zai/glm-4.5"}}),
            "模型 zai/glm-4.5 已移除");
  expect_valid("the available models");

  EXPECT_EQ(call("delete_provider", {{"providerName", "zai"}}), "Provider zai 已删除");
  expect_valid("delete_provider");
  auto file = test::read_json(temp_->config_path());
  EXPECT_FALSE(file["models"]["providers"].contains("zai")) << file.dump(2);
  EXPECT_FALSE(file["agents"]["defaults"].contains("model")) << file.dump(2);
  overview = call("get_ai_config");
  EXPECT_EQ(overview["primary_model"], nullptr);
  EXPECT_EQ(overview["configured_providers"], Json::array());
}

}  // namespace
}  // namespace qm
