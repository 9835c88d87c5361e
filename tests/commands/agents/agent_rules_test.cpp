// Agent records read out of openclaw.json, the folder rules and the list command.
#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/agents/agent_commands.h"
#include "commands/agents/agent_rules.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

// Every test gets a new fixture and so its own temporary home. Functions such as get_agents_list()
// take no path, yet their results are checked against the folders in `temp`.
class AgentRules : public ::testing::Test {
 protected:
  // Gives the expected path text below the state folder. The empty case is separate because
  // joining an empty path would leave a separator at the end.
  std::string state(const fs::path& rest = {}) const {
    return path_text(rest.empty() ? temp.state : temp.state / rest);
  }
  test::TempHome temp;
};

// Keeps the order of the list, so comparisons with it check the order of the agents too.
std::vector<std::string> ids_of(const std::vector<AgentConfig>& agents) {
  std::vector<std::string> ids;
  for (const auto& agent : agents) ids.push_back(agent.id);
  return ids;
}

// Only the binding whose agentId is "main" becomes a row; the one for "other" must not show up.
TEST_F(AgentRules, a_document_without_agents_gives_the_builtin_main_agent_with_its_bindings) {
  auto agents = list_agents(Json::parse(R"({"bindings":[
      {"agentId":"main","type":"route","match":{"channel":"feishu","accountId":"a1"}},
      {"agentId":"other","match":{"channel":"qq"}}]})"));
  ASSERT_EQ(agents.size(), 1u);
  OrderedJson written = agents[0];
  // Comparing the dumped texts makes the order of the keys part of the check, since OrderedJson
  // keeps them as they were inserted.
  EXPECT_EQ(written.dump(),
            OrderedJson({{"id", "main"},
                         {"name", "主智能体"},
                         {"emoji", "🤖"},
                         {"theme", "通用智能助手"},
                         {"workspace", state("workspace")},
                         {"agentDir", nullptr},
                         {"model", nullptr},
                         {"isDefault", true},
                         {"sandboxMode", "off"},
                         {"toolsProfile", nullptr},
                         {"toolsAllow", OrderedJson::array()},
                         {"toolsDeny", OrderedJson::array()},
                         {"bindings", {{{"channel", "feishu"}, {"accountId", "a1"}}}},
                         {"mentionPatterns", OrderedJson::array()},
                         {"subagentAllow", {"*"}}})
                .dump());
  // The built-in main takes the default workspace from the document.
  auto custom = list_agents(Json::parse(R"({"agents":{"defaults":{"workspace":"ws"}}})"));
  // A relative workspace is taken from the state folder, so "ws" becomes <state>/ws.
  EXPECT_EQ(custom[0].workspace, state("ws"));
}

TEST_F(AgentRules, main_comes_first_and_is_default_unless_an_entry_says_otherwise) {
  struct Case {
    std::string document;
    std::vector<std::string> ids;
    std::vector<bool> defaults;
  };
  // `defaults` runs parallel to `ids`. The built-in main is put in front only when no entry is
  // main; a listed main keeps its place, as in {"a", "main"}. Two default markers in a list both
  // stand, whereas in the keyed form two cancel out and main is the default. Keyed agents come out
  // by key, a before b, and `entries` that is not an object leaves the list in use.
  const Case cases[] = {
      {R"({"agents":{"list":[{"id":"a"},{"id":"b"}]}})", {"main", "a", "b"}, {true, false, false}},
      {R"({"agents":{"list":[{"id":"a"},{"id":"b","default":true}]}})",
       {"main", "a", "b"},
       {false, false, true}},
      {R"({"agents":{"list":[{"id":"a","default":true},{"id":"b","default":true}]}})",
       {"main", "a", "b"},
       {false, true, true}},
      {R"({"agents":{"list":[{"id":"a"},{"id":"main"}]}})", {"a", "main"}, {false, true}},
      // A bare string reads as "main": no built-in main is added then.
      {R"({"agents":{"list":["x"]}})", {"main"}, {true}},
      {R"([1,2])", {"main"}, {true}},
      // The keyed form of 2026.9.6 wins over a list; its default is the system agent.
      {R"({"agents":{"entries":{"b":{},"a":{"default":false}},"list":[{"id":"z"}],
           "defaults":{"systemAgent":{"agentId":"b"}}}})",
       {"main", "a", "b"},
       {false, false, true}},
      {R"({"agents":{"entries":{"a":{}},"list":[{"id":"z"}]}})", {"main", "a"}, {true, false}},
      // Without a system agent, 2026.9.6 still takes one legacy marker for the default.
      {R"({"agents":{"entries":{"main":{},"x":{"default":true}}}})", {"main", "x"}, {false, true}},
      {R"({"agents":{"entries":{"main":{},"x":{"default":true},"y":{"default":true}}}})",
       {"main", "x", "y"},
       {true, false, false}},
      {R"({"agents":{"entries":[],"list":[{"id":"z"}]}})", {"main", "z"}, {true, false}},
  };
  for (const auto& c : cases) {
    auto agents = list_agents(Json::parse(c.document));
    EXPECT_EQ(ids_of(agents), c.ids) << c.document;
    std::vector<bool> defaults;
    for (const auto& agent : agents) defaults.push_back(agent.is_default);
    EXPECT_EQ(defaults, c.defaults) << c.document;
  }
  // A bare string loses its own text altogether: it gets the built-in main's name as well as its
  // id.
  EXPECT_EQ(list_agents(Json::parse(R"({"agents":{"list":["x"]}})"))[0].name, "主智能体");
}

TEST_F(AgentRules, entry_values_of_the_wrong_type_fall_back_to_their_defaults) {
  // Agent a mixes good and bad values, b has empty strings, which are of the right type, and c has
  // objects that lack the value looked for. The bindings differ from one another by one trait
  // each, so that every reason to leave one out has its own row.
  auto document = Json::parse(R"({
    "agents":{"list":[
      {"id":"a","model":{"primary":"p/m"},"sandbox":{"mode":3},
       "tools":{"profile":"coding","allow":["x",1,"y"],"deny":"no"},
       "groupChat":{"mentionPatterns":["@a"]},"subagents":[1],"agentDir":"~/dirs/a"},
      {"id":"b","identity":{"name":"","emoji":""},"model":"p/m","workspace":"rel/b",
       "sandbox":{"mode":"all"},"identity2":1},
      {"id":"c","model":{"fallbacks":[]},"identity":"bad","tools":{"allow":[]}}]},
    "bindings":[
      {"agentId":"a","type":"acp","match":{"channel":"qq","peer":{"kind":"group","id":"g"}}},
      {"agentId":"a","type":"other","match":{"channel":"qq"}},
      {"agentId":"a","match":{"channel":"qq","peer":{"kind":"direct","id":"u"}}},
      {"agentId":"a","type":"route","match":{"channel":"qq","guildId":"g"}},
      {"agentId":"a","type":5,"match":{"channel":"qq"}},
      {"agentId":"a","match":{"channel":5}},
      {"agentId":"a","match":"x"},
      "junk",
      {"agentId":"a","match":{"channel":"tg","accountId":7}},
      {"agentId":"A","match":{"channel":"dc"}}]})");
  // Of a's bindings only the whole-account routes are its rows (a numeric type
  // counts as a route): a save would widen the others to the account.
  auto agents = list_agents(document);
  // The checks below index up to agents[3], so a wrong count has to stop the test here.
  ASSERT_EQ(ids_of(agents), (std::vector<std::string>{"main", "a", "b", "c"}));
  const auto& a = agents[1];
  // Without an identity the name is the id.
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.emoji, "🤖");
  EXPECT_EQ(a.theme, std::nullopt);
  EXPECT_EQ(a.model, "p/m");
  EXPECT_EQ(a.sandbox_mode, "off");
  EXPECT_EQ(a.tools_profile, "coding");
  // A list is filtered element by element: the 1 is dropped and its neighbours stay. `deny` is no
  // list at all and reads as empty.
  EXPECT_EQ(a.tools_allow, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(a.tools_deny.empty());
  EXPECT_EQ(a.mention_patterns, (std::vector<std::string>{"@a"}));
  // An entry does not inherit the "*" of the built-in main: with `subagents` unusable the list is
  // empty.
  EXPECT_TRUE(a.subagent_allow.empty());
  // Kept as written, "~" included, unlike the workspace of b below, which is resolved.
  EXPECT_EQ(a.agent_dir, "~/dirs/a");
  // The two left are the qq binding with the numeric type and the tg one. The channel 5, the match
  // "x" and "junk" give no channel to use, and "A" is another agent because ids are compared by
  // case.
  ASSERT_EQ(a.bindings.size(), 2u);
  EXPECT_EQ(a.bindings[0].channel, "qq");
  EXPECT_EQ(a.bindings[0].account_id, std::nullopt);
  EXPECT_EQ(a.bindings[1].channel, "tg");
  // The account id 7 is not text, so the row stays but names no account.
  EXPECT_EQ(a.bindings[1].account_id, std::nullopt);
  const auto& b = agents[2];
  // An empty name counts as given and does not fall back to the id.
  EXPECT_EQ(b.name, "");
  EXPECT_EQ(b.emoji, "");
  EXPECT_EQ(b.model, "p/m");
  EXPECT_EQ(b.workspace, state("rel/b"));
  EXPECT_EQ(b.sandbox_mode, "all");
  // A model object without `primary` gives no model, even though it has fallbacks.
  EXPECT_EQ(agents[3].model, std::nullopt);
  EXPECT_EQ(agents[3].name, "c");
}

// The refusals of the ids themselves are the roster's (config/store/agent_roster_test).
TEST_F(AgentRules, agents_with_ids_that_could_leave_the_agents_folder_are_not_listed) {
  // The length is passed for the last id because a string built from the literal alone would end
  // at the NUL and be the acceptable "a".
  const std::string unsafe[] = {"", ".", "..", "a/b", "../x", "a\\b", std::string("a\0b", 3)};
  testing::LogCapture log(log::kConfig);
  Json document = {{"agents", {{"list", Json::array()}}}};
  for (const auto& id : unsafe) document["agents"]["list"].push_back({{"id", id}});
  // One good id after the refused ones shows that a refusal skips that entry and not the rest of
  // the list.
  document["agents"]["list"].push_back({{"id", "ok"}});
  EXPECT_EQ(ids_of(list_agents(document)), (std::vector<std::string>{"main", "ok"}));
  EXPECT_EQ(log.count("[Agent 管理] 跳过 ID 无效的 Agent"), std::size(unsafe));
}

TEST_F(AgentRules, a_folder_that_cannot_be_made_is_one_warning_and_the_others_are_made) {
  // A plain file stands where the workspace folder should go, so creating the folder must fail.
  temp.write(temp.root / "taken", "a file");
  AgentConfig agent;
  agent.id = "a";
  agent.workspace = path_text(temp.root / "taken");
  testing::LogCapture log(log::kConfig);
  ensure_agent_dirs(agent);
  EXPECT_EQ(log.count("[Agent 管理] 工作空间目录创建失败 " + path_text(temp.root / "taken")), 1);
  // The shorter text matches any failure line, so a count of 1 shows that the workspace warning
  // was the only one.
  EXPECT_EQ(log.count("创建失败"), 1);
  EXPECT_TRUE(fs::is_directory(temp.state / "agents" / "a" / "agent"));
  EXPECT_TRUE(fs::is_directory(temp.state / "agents" / "a" / "sessions"));
}

// A missing openclaw.json is no error and is not created by listing, although the agent's folders
// are.
TEST_F(AgentRules, the_list_of_an_empty_state_folder_is_main_with_its_folders_made) {
  testing::LogCapture log(log::kConfig);
  auto agents = get_agents_list();
  ASSERT_TRUE(agents) << agents.error();
  ASSERT_EQ(ids_of(*agents), std::vector<std::string>{"main"});
  EXPECT_EQ((*agents)[0].name, "主智能体");
  EXPECT_TRUE(fs::is_directory(temp.state / "workspace"));
  EXPECT_TRUE(fs::is_directory(temp.state / "agents" / "main" / "agent"));
  EXPECT_TRUE(fs::is_directory(temp.state / "agents" / "main" / "sessions"));
  EXPECT_FALSE(fs::exists(temp.config_path()));
  EXPECT_EQ(log.count("[Agent 管理] 获取 Agent 列表..."), 1);
  EXPECT_EQ(log.count("[Agent 管理] ✓ 返回 1 个 Agent"), 1);

  // A file that exists but cannot be parsed is an error, not a reason to fall back to the built-in
  // main. Only the start of the message is compared, as the rest comes from the parser.
  temp.write(temp.config_path(), "{broken");
  auto broken = get_agents_list();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("解析配置文件失败: ")) << broken.error();
}

TEST_F(AgentRules, the_configuration_save_normalises_the_default_workspace_through_the_hook) {
  // The hooks are kept outside the fixture, so they are cleared first to make sure that only the
  // agents' hook acts on the document.
  config::install_config_hooks([](config::ConfigHooks& hooks) { hooks = {}; });
  install_agent_config_hooks();
  auto document = Json::parse(R"({"agents":{"defaults":{"workspace":"workspace"}}})");
  config::sanitize_config(document);
  // sanitize_config changes the document in place: the relative "workspace" becomes the full path
  // under the state folder.
  EXPECT_EQ(document["agents"]["defaults"]["workspace"], state("workspace"));
  // Leaves no hook behind for other tests in the same process. The check above is an EXPECT, so
  // this line also runs when it fails.
  config::install_config_hooks([](config::ConfigHooks& hooks) { hooks = {}; });
}

}  // namespace
}  // namespace qm::commands::agents
