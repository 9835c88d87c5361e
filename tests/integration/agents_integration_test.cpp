// The agent saves judged by the real OpenClaw: after them the release accepts
// the file and lists the agents, each workspace where the manager put it.
#include <map>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/openclaw_json.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealAgents : public test::RealGatewayFixture {
 protected:
  static Json agent(const std::string& id, const std::string& name, Json bindings,
                    bool is_default = false) {
    return {{"id", id},
            {"name", name},
            {"emoji", "🔬"},
            {"theme", nullptr},
            {"workspace", "~/.openclaw/workspace-" + id},
            {"agentDir", nullptr},
            {"model", nullptr},
            {"isDefault", is_default},
            {"sandboxMode", "off"},
            {"toolsProfile", "coding"},
            {"toolsAllow", {"browser"}},
            {"toolsDeny", Json::array()},
            {"bindings", std::move(bindings)},
            {"mentionPatterns", {"@" + name}},
            {"subagentAllow", {"main"}}};
  }
};

TEST_F(RealAgents, saved_agents_are_accepted_and_listed_with_workspaces_under_the_home) {
  bool keyed = test::real_openclaw_version() == "2026.9.6";
  auto config = test::read_json(temp_->config_path());
  // 2026.9.6 keeps the agents keyed once its doctor or gateway has run.
  config["agents"] = keyed ? Json::parse(R"({"entries":{"main":{}},
                                 "defaults":{"systemAgent":{"agentId":"main"}}})")
                           : Json::parse(R"({"list":[{"id":"main","default":true}]})");
  temp_->write(temp_->config_path(), config.dump(2));
  auto main_profiles = temp_->state / "agents" / "main" / "agent" / "auth-profiles.json";
  if (!keyed) temp_->write(main_profiles, R"({"version":1,"profiles":{}})");

  // One host run per step: the host runs the requests of one run side by side.
  auto run = [](const std::string& cmd, Json args) {
    return test::run_test_host({test::host_request(1, cmd, std::move(args))})[1];
  };
  auto telegram = Json::parse(R"([{"channel":"telegram","accountId":null}])");
  EXPECT_EQ(run("save_agent", {{"agent", agent("research-bot", "Research Bot", telegram)}})
                .value("value", Json()),
            "Agent Research Bot 已保存");
  auto moved = Json::parse(R"([{"channel":"Telegram","accountId":" "}])");
  EXPECT_EQ(
      run("save_agent", {{"agent", agent("writer", "Writer", moved, true)}}).value("value", Json()),
      "Agent Writer 已保存");
  EXPECT_EQ(run("set_default_agent", {{"agentId", "research-bot"}}).value("value", Json()),
            "默认 Agent 已设为 research-bot");
  EXPECT_EQ(run("save_agent", {{"agent", agent("scratch", "Scratch", Json::array())}})
                .value("value", Json()),
            "Agent Scratch 已保存");
  EXPECT_EQ(run("delete_agent", {{"agentId", "scratch"}}).value("value", Json()),
            "Agent scratch 已删除");
  EXPECT_EQ(run("delete_agent", {{"agentId", "main"}}).value("error", Json()), "无法删除主智能体");

  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["agents"].contains("list"), !keyed) << file.dump(2);
  EXPECT_EQ(file["agents"].contains("entries"), keyed) << file.dump(2);
  // The route moved to the writer, saved last with it.
  EXPECT_EQ(file["bindings"],
            Json::parse(R"([{"agentId":"writer","match":{"channel":"Telegram"}}])"))
      << file.dump(2);
  auto copy = temp_->state / "agents" / "research-bot" / "agent" / "auth-profiles.json";
  EXPECT_EQ(std::filesystem::exists(copy), !keyed);

  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);

  auto listed =
      commands::run_openclaw_json({"agents", "list", "--json"}, std::chrono::seconds(240));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_TRUE(listed->is_array()) << listed->dump(2);
  std::map<std::string, Json> by_id;
  for (const auto& row : *listed) by_id[row.value("id", "")] = row;
  ASSERT_TRUE(by_id.contains("main")) << listed->dump(2);
  ASSERT_TRUE(by_id.contains("writer")) << listed->dump(2);
  ASSERT_TRUE(by_id.contains("research-bot")) << listed->dump(2);
  EXPECT_FALSE(by_id.contains("scratch")) << listed->dump(2);
  EXPECT_EQ(by_id["research-bot"].value("isDefault", false), true) << listed->dump(2);
  EXPECT_EQ(by_id["research-bot"].value("workspace", ""),
            path_text(temp_->home / ".openclaw" / "workspace-research-bot"))
      << listed->dump(2);
}

}  // namespace
}  // namespace qm
