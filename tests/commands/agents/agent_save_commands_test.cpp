// Saving, removing and choosing the default agent on real files in a
// temporary home: the answer, the refresh, the folders and the credential copy.
#include <gtest/gtest.h>

#include "commands/agents/agent_commands.h"
#include "commands/config/store/config_write_lock.h"
#include "support/fake_release.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

AgentConfig agent(std::string id, std::vector<AgentBinding> bindings = {}) {
  AgentConfig record;
  record.name = "研究 " + id;
  record.emoji = "🔬";
  record.workspace = "~/.openclaw/workspace-" + id;
  record.id = std::move(id);
  record.bindings = std::move(bindings);
  return record;
}

class AgentSaveCommands : public ::testing::Test {
 protected:
  fs::path profiles_of(const std::string& id) const {
    return temp.state / "agents" / id / "agent" / "auth-profiles.json";
  }
  void write_config(const std::string& text) const { temp.write(temp.config_path(), text); }
  Json config() const { return test::read_json(temp.config_path()); }

  test::TempHome temp;
  test::RecordedRefreshes refresh{
      [](std::string_view label) { EXPECT_FALSE(config::config_write_lock_held_here()) << label; }};
};

TEST_F(AgentSaveCommands, a_new_agent_takes_its_route_folders_and_a_copy_of_mains_credentials) {
  write_config(R"({"agents":{"list":[{"id":"a"}]},
    "bindings":[{"agentId":"a","match":{"channel":"C","accountId":"X"}}]})");
  temp.write(profiles_of("main"), R"({"profiles":{"zai:default":{"type":"api_key","key":"k"}}})");
  qm::testing::LogCapture log(log::kConfig);

  auto answer = save_agent(agent("b", {{"c", "x"}}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Agent 研究 b 已保存");
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"代理配置"});
  Json saved = config();
  EXPECT_EQ(saved["bindings"],
            Json::parse(R"([{"agentId":"b","match":{"channel":"c","accountId":"x"}}])"));
  EXPECT_EQ(saved["agents"]["list"][2]["workspace"],
            (temp.home / ".openclaw" / "workspace-b").string());
  EXPECT_EQ(test::read_json(profiles_of("b")),
            Json::parse(R"({"profiles":{"zai:default":{"type":"api_key","key":"k"}},"version":1})"));
  EXPECT_EQ(fs::status(profiles_of("b")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_directory(temp.home / ".openclaw" / "workspace-b"));
  EXPECT_TRUE(fs::is_directory(temp.state / "agents" / "b" / "sessions"));
  EXPECT_EQ(log.count("[Agent 管理] ✓ Agent b 已保存 (created=true, copied_auth_profiles=true)"), 1);
  EXPECT_EQ(log.text().find("\"k\""), std::string::npos);

  // Saved again it is no new agent: no copy, even with none there.
  fs::remove(profiles_of("b"));
  ASSERT_TRUE(save_agent(agent("b")));
  EXPECT_FALSE(fs::exists(profiles_of("b")));
  EXPECT_EQ(log.count("(created=false, copied_auth_profiles=false)"), 1);
}

TEST_F(AgentSaveCommands, a_release_that_retired_the_profiles_file_gets_no_copy) {
  test::use_release(temp, "2026.9.6", test::object_schema({{"agents", {{"entries", {}}}}}));
  write_config(R"({"agents":{"entries":{"main":{}},"defaults":{"systemAgent":{"agentId":"main"}}}})");
  temp.write(profiles_of("main"), R"({"profiles":{}})");
  ASSERT_TRUE(save_agent(agent("b")));
  EXPECT_FALSE(fs::exists(profiles_of("b")));
  EXPECT_FALSE(config()["agents"].contains("list"));
  EXPECT_TRUE(config()["agents"]["entries"].contains("b"));
}

TEST_F(AgentSaveCommands, a_refused_save_or_copy_is_the_answer_and_no_refresh_follows) {
  const std::string list_object = R"({"agents":{"list":{"id":"a"}}})";
  write_config(list_object);
  auto refused = save_agent(agent("b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "agents.list 配置格式无效");
  EXPECT_EQ(test::read_text(temp.config_path()), list_object);

  // A damaged source file fails the command after the document was written.
  write_config("{}");
  temp.write(profiles_of("main"), "{oops");
  auto failed = save_agent(agent("b"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("解析 JSON 失败 (" + profiles_of("main").string()))
      << failed.error();
  EXPECT_EQ(config()["agents"]["list"][1]["id"], "b");
  EXPECT_TRUE(refresh.labels.empty());
  EXPECT_FALSE(config::config_write_lock_held_here());
}

TEST_F(AgentSaveCommands, main_cannot_be_deleted_and_a_missing_agent_cannot_be_the_default) {
  write_config("{broken");
  EXPECT_EQ(delete_agent("main").error(), "无法删除主智能体");

  const std::string roster = R"({"agents":{"list":[{"id":"main"},{"id":"a"}]}})";
  write_config(roster);
  EXPECT_EQ(set_default_agent("A").error(), "Agent A 不存在");
  EXPECT_EQ(test::read_text(temp.config_path()), roster);
  EXPECT_TRUE(refresh.labels.empty());

  EXPECT_EQ(set_default_agent("a"), "默认 Agent 已设为 a");
  EXPECT_EQ(config()["agents"]["list"][1]["default"], true);
  EXPECT_FALSE(config()["agents"]["list"][0].contains("default"));
  EXPECT_EQ(delete_agent("a"), "Agent a 已删除");
  EXPECT_EQ(config()["agents"]["list"],
            Json::parse(R"([{"id":"main","default":true}])"));
  EXPECT_EQ(refresh.labels, (std::vector<std::string>{"代理配置", "代理配置"}));
}

}  // namespace
}  // namespace qm::commands::agents
