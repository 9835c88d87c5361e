// The agent roster as every reader takes it out of openclaw.json: both roster
// forms, the default agent, the safe ids and the folders each agent owns.
#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/config/store/agent_roster.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

class AgentRoster : public ::testing::Test {
 protected:
  std::string state(const fs::path& rest = {}) const {
    return path_text(rest.empty() ? temp.state : temp.state / rest);
  }
  test::TempHome temp;
};

// The roster of a document as "id name workspace default stored" rows.
std::vector<std::string> rows_of(const Json& document, const std::string& state) {
  std::vector<std::string> rows;
  for (const auto& agent : read_agent_roster(document)) {
    auto workspace = agent.workspace.starts_with(state)
                         ? "<state>" + agent.workspace.substr(state.size())
                         : agent.workspace;
    rows.push_back(agent.id + " " + agent.name + " " + workspace +
                   (agent.is_default ? " default" : "") + (agent.stored ? "" : " built-in"));
  }
  return rows;
}

TEST_F(AgentRoster, both_roster_forms_read_alike_with_their_default_agent) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
    std::string default_id;
  };
  const Case cases[] = {
      {R"({})", {"main 主智能体 <state>/workspace default built-in"}, "main"},
      // As users write the list: comments, keys we do not model, a reference
      // to the environment.
      {R"({
         // my agents
         agents: {
           defaults: { workspace: "~/.openclaw/ws", model: "${MODEL}" },
           list: [
             { id: "work", default: true, identity: { name: "Work", emoji: "💼" },
               workspace: "~/w", agentDir: "~/w-agent", unknownKey: 1 },
             { id: "play" },
           ],
         },
       })",
       {"main 主智能体 <state>/ws built-in", "work Work " + path_text(temp.home) + "/w default",
        "play play <state>/ws/play"},
       "work"},
      // 2026.9.6's keyed form names its default in the system agent; a list
      // beside it is not read.
      {R"({agents: {entries: {main: {identity: {name: "Boss"}}, ops: {default: true}},
                    list: [{id: "ignored"}],
                    defaults: {systemAgent: {agentId: "ops"}}}})",
       {"main Boss <state>/workspace-main", "ops ops <state>/workspace default"},
       "ops"},
      // Without a system agent, the one legacy marker names it.
      {R"({agents: {entries: {helper: {default: true}}}})",
       {"main 主智能体 <state>/workspace built-in", "helper helper <state>/workspace default"},
       "helper"},
  };
  for (const auto& c : cases) {
    auto document = parse_json5(c.text);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(rows_of(*document, state()), c.rows) << c.text;
    EXPECT_EQ(default_agent_id(*document), c.default_id) << c.text;
  }
}

// Where OpenClaw puts each agent that names no workspace of its own: the
// default agent in the default workspace, every other one in a folder of its
// own. The keyed rows are what 2026.9.6's `agents list` answers.
TEST_F(AgentRoster, an_agent_without_a_workspace_gets_the_folder_openclaw_gives_it) {
  struct Case {
    std::string text;
    std::vector<std::string> workspaces;  // "id folder", in roster order (keyed: by id)
  };
  const std::string home = path_text(temp.home);
  const Case cases[] = {
      {R"({agents: {defaults: {workspace: "~/clawd"}, list: [{id: "main"}, {id: "ops"}]}})",
       {"main " + home + "/clawd", "ops " + home + "/clawd/ops"}},
      {R"({agents: {list: [{id: "main"}, {id: "ops"}]}})",
       {"main <state>/workspace", "ops <state>/workspace-ops"}},
      // The marked entry owns the default folder, not the first one; the
      // folder takes the id as OpenClaw keys it.
      {R"({agents: {defaults: {workspace: " ~/clawd "},
                    list: [{id: "ops"}, {id: "main", default: true}, {id: "Night Shift!"}]}})",
       {"ops " + home + "/clawd/ops", "main " + home + "/clawd",
        "Night Shift! " + home + "/clawd/night-shift"}},
      // Own workspaces stay as written (blank is none); a blank default is none.
      {R"({agents: {defaults: {workspace: "  "},
                    list: [{id: "main", workspace: "~/mine"}, {id: "ops", workspace: "/srv/o"},
                           {id: "x", workspace: " "}]}})",
       {"main " + home + "/mine", "ops /srv/o", "x <state>/workspace-x"}},
      // Keyed and explicitly owned: the system agent takes no default folder.
      {R"({agents: {ownership: "explicit",
                    defaults: {workspace: "~/clawd", systemAgent: {agentId: "main"}},
                    entries: {ops: {}, main: {}}}})",
       {"main " + home + "/clawd/main", "ops " + home + "/clawd/ops"}},
      // Keyed with the one legacy marker: the marked agent does.
      {R"({agents: {defaults: {workspace: "~/clawd"}, entries: {ops: {}, main: {default: true}}}})",
       {"main " + home + "/clawd", "ops " + home + "/clawd/ops"}},
  };
  for (const auto& c : cases) {
    auto document = parse_json5(c.text);
    ASSERT_TRUE(document) << document.error();
    std::vector<std::string> workspaces;
    for (const auto& agent : read_agent_roster(*document)) {
      auto folder = agent.workspace.starts_with(state())
                        ? "<state>" + agent.workspace.substr(state().size())
                        : agent.workspace;
      workspaces.push_back(agent.id + " " + folder);
      EXPECT_EQ(agent_workspace_dir(*document, agent.id), fs::path(agent.workspace)) << c.text;
    }
    EXPECT_EQ(workspaces, c.workspaces) << c.text;
  }
  // An agent the roster does not hold would get a folder of its own too.
  auto list = *parse_json5(R"({agents: {list: [{id: "main"}]}})");
  EXPECT_EQ(agent_workspace_dir(list, "nobody"), temp.state / "workspace-nobody");
}

TEST_F(AgentRoster, agent_keys_are_folded_as_openclaw_folds_them) {
  const std::pair<std::string, std::string> cases[] = {
      {"ops", "ops"},
      {"Ops-2_b", "ops-2_b"},
      {" a b ", "a-b"},
      {"..x..", "x"},
      {"a.b", "a-b"},
      {"-a-", "a"},
      {"助手", "main"},
      {"", "main"},
      {"x助手y", "x-y"},
      {std::string(70, 'A'), std::string(64, 'a')},
      {std::string(63, 'a') + "..b", std::string(63, 'a') + "-"},
  };
  for (const auto& [id, key] : cases) EXPECT_EQ(openclaw_agent_key(id), key) << id;
}

TEST_F(AgentRoster, the_entry_read_is_the_stored_one_with_its_id) {
  auto document = Json::parse(R"({"agents":{"entries":{"a":{"tools":{"allow":["x"]}}},
      "defaults":{"systemAgent":{"agentId":"a"}}}})");
  auto roster = read_agent_roster(document);
  ASSERT_EQ(roster.size(), 2u);
  EXPECT_EQ(roster[0].entry,
            Json::parse(R"({"id":"main","workspace":")" + state("workspace") + R"("})"));
  EXPECT_EQ(roster[1].entry, Json::parse(R"({"id":"a","default":true,"tools":{"allow":["x"]}})"));
  EXPECT_EQ(roster[1].agent_dir, std::nullopt);
}

TEST_F(AgentRoster, ids_that_could_leave_the_agents_folder_are_refused_and_skipped) {
  const std::string unsafe[] = {"", ".", "..", "a/b", "../x", "a\\b", std::string("a\0b", 3)};
  for (const auto& id : unsafe) {
    EXPECT_FALSE(is_safe_agent_id(id)) << id;
    EXPECT_FALSE(check_agent_id(id)) << id;
    EXPECT_FALSE(default_agent_dir(id)) << id;
    EXPECT_FALSE(agent_sessions_dir(id)) << id;
    EXPECT_FALSE(resolve_agent_dir(Json::object(), id)) << id;
  }
  EXPECT_EQ(check_agent_id("..").error(), "Agent ID 无效: \"..\"");
  for (const std::string safe : {"main", "a.b", "...", "a-1", "助手"})
    EXPECT_TRUE(is_safe_agent_id(safe)) << safe;

  testing::LogCapture log(log::kConfig);
  Json document = {{"agents", {{"list", Json::array()}}}};
  for (const auto& id : unsafe) document["agents"]["list"].push_back({{"id", id}});
  document["agents"]["list"].push_back({{"id", "ok"}});
  EXPECT_EQ(list_agent_ids(document), (std::vector<std::string>{"main", "ok"}));
  EXPECT_EQ(log.count("[Agent 管理] 跳过 ID 无效的 Agent"), std::size(unsafe));

  Json keyed = {{"agents", {{"entries", {{"..", Json::object()}, {"b", Json::object()}}}}}};
  EXPECT_EQ(list_agent_ids(keyed), (std::vector<std::string>{"b", "main"}));
}

TEST_F(AgentRoster, agent_ids_are_sorted_without_duplicates_and_always_hold_main) {
  auto document =
      Json::parse(R"({"agents":{"list":[{"id":"w"},{"id":"main"},{"id":"c"},{"id":"c"}]}})");
  EXPECT_EQ(list_agent_ids(document), (std::vector<std::string>{"c", "main", "w"}));
  EXPECT_EQ(list_agent_ids(Json::object()), (std::vector<std::string>{"main"}));
}

TEST_F(AgentRoster, workspace_paths_name_the_default_workspace_in_its_many_spellings) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string home = path_text(temp.home);
  const Case cases[] = {
      {"", state("workspace")},
      {"  \t", state("workspace")},
      {"workspace", state("workspace")},
      {" workspace ", state("workspace")},
      {"/somewhere/.openclaw/workspace", state("workspace")},
      {"C:\\Users\\x\\.openclaw\\workspace", state("workspace")},
      {"~/.openclaw/workspace", state("workspace")},
      {"Workspace", state("Workspace")},
      {"~/.openclaw/workspace-a", home + "/.openclaw/workspace-a"},
      {"rel/ws", state("rel/ws")},
      {"/abs/ws", "/abs/ws"},
      {"~", home},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_workspace_path(c.text), c.expected) << c.text;
}

TEST_F(AgentRoster, the_agent_folder_is_the_stored_one_when_it_expands_else_the_default) {
  auto document = Json::parse(R"({"agents":{"list":[{"id":"a","agentDir":"~/mine"},
      {"id":"b","agentDir":"  "},{"id":"c"}]}})");
  EXPECT_EQ(resolve_agent_dir(document, "a"), temp.home / "mine");
  EXPECT_EQ(resolve_agent_dir(document, "b"), temp.state / "agents" / "b" / "agent");
  EXPECT_EQ(resolve_agent_dir(document, "c"), temp.state / "agents" / "c" / "agent");
  EXPECT_EQ(resolve_agent_dir(document, "nobody"), temp.state / "agents" / "nobody" / "agent");
  auto keyed = Json::parse(R"({"agents":{"entries":{"a":{"agentDir":"~/keyed"}}}})");
  EXPECT_EQ(resolve_agent_dir(keyed, "a"), temp.home / "keyed");
}

}  // namespace
}  // namespace qm::commands::config
