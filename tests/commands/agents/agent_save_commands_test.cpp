// Saving, removing and choosing the default agent on real files in a
// temporary home: the answer, the refresh, the folders and the credential copy.
#include <algorithm>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/agents/agent_commands.h"
#include "commands/config/store/config_write_lock.h"
#include "support/fake_release.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

// Builds a record from an id, leaving the fields not set here at AgentConfig's defaults. The
// workspace is given with a tilde, so saving b also shows the expansion: ~/.openclaw/workspace-b
// is expected in the file as a full path under the temporary home.
AgentConfig agent(std::string id, std::vector<AgentBinding> bindings = {}) {
  AgentConfig record;
  record.name = "研究 " + id;
  record.emoji = "🔬";
  record.workspace = "~/.openclaw/workspace-" + id;
  // This move has to follow the name and the workspace, which are both built from id; moved
  // earlier, id would hold unspecified text when they read it.
  record.id = std::move(id);
  record.bindings = std::move(bindings);
  return record;
}

// Each test writes a configuration into the temporary home, calls a command that takes no path,
// then reads the file back and checks the answer, the refresh labels and, where they matter, the
// folders. GoogleTest builds a new fixture per test, so neither files nor labels carry over.
class AgentSaveCommands : public ::testing::Test {
 protected:
  fs::path profiles_of(const std::string& id) const {
    return temp.state / "agents" / id / "agent" / "auth-profiles.json";
  }
  void write_config(const std::string& text) const { temp.write(temp.config_path(), text); }
  // What the file means: it stays JSON5 where a save leaves it unchanged.
  Json config() const {
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that has
    // a result. A file that does not parse is therefore reported here, and the caller goes on with
    // a null Json.
    auto meaning = parse_json5(test::read_text(temp.config_path()));
    EXPECT_TRUE(meaning) << meaning.error();
    return meaning ? *meaning : Json();
  }

  // Declared before refresh, so the temporary home is built first and is still there while refresh
  // is destroyed.
  test::TempHome temp;
  // The callback receives the label of a refresh and fails the test if the configuration write
  // lock is still held at that moment. Every test of this fixture thus also checks that a refresh
  // comes after the lock is released.
  test::RecordedRefreshes refresh{
      [](std::string_view label) { EXPECT_FALSE(config::config_write_lock_held_here()) << label; }};
};

TEST_F(AgentSaveCommands, a_new_agent_takes_its_route_folders_and_a_copy_of_mains_credentials) {
  // The stored route is spelled C/X while the new agent claims c/x. Both fold to the same account,
  // so a's route has to go. There is no main in this list, which matters for the index used below.
  write_config(R"({"agents":{"list":[{"id":"a"}]},
    "bindings":[{"agentId":"a","match":{"channel":"C","accountId":"X"}}]})");
  temp.write(profiles_of("main"), R"({"profiles":{"zai:default":{"type":"api_key","key":"k"}}})");
  // The capture has to be in place before the save, or the line counted further down would be
  // missed.
  qm::testing::LogCapture log(log::kConfig);

  auto answer = save_agent(agent("b", {{"c", "x"}}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Agent 研究 b 已保存");
  // Comparing the whole vector checks the number of refreshes as well as the label: one save, one
  // refresh.
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"代理配置"});
  Json saved = config();
  EXPECT_EQ(saved["bindings"],
            Json::parse(R"([{"agentId":"b","match":{"channel":"c","accountId":"x"}}])"));
  // Index 2, because the save also puts the missing main in front: main is 0, a is 1 and b is 2.
  EXPECT_EQ(saved["agents"]["list"][2]["workspace"],
            (temp.home / ".openclaw" / "workspace-b").string());
  // The copy holds main's profiles plus a version of 1, which the source file written above does
  // not have.
  EXPECT_EQ(
      test::read_json(profiles_of("b")),
      Json::parse(R"({"profiles":{"zai:default":{"type":"api_key","key":"k"}},"version":1})"));
  // The mask keeps the nine read, write and execute bits, so the check is for exactly 0600: the
  // file holds credentials, and group and others get no access.
  EXPECT_EQ(fs::status(profiles_of("b")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_directory(temp.home / ".openclaw" / "workspace-b"));
  EXPECT_TRUE(fs::is_directory(temp.state / "agents" / "b" / "sessions"));
  EXPECT_EQ(log.count("[Agent 管理] ✓ Agent b 已保存 (created=true, copied_auth_profiles=true)"),
            1);
  // The key's value, quotes included, must not appear anywhere in the captured log.
  EXPECT_EQ(log.text().find("\"k\""), std::string::npos);

  // Saved again it is no new agent: no copy, even with none there.
  fs::remove(profiles_of("b"));
  // The file was removed first, so a second copy would show up as a new file. That b is already in
  // the roster decides against the copy, not whether its profiles file exists.
  ASSERT_TRUE(save_agent(agent("b")));
  EXPECT_FALSE(fs::exists(profiles_of("b")));
  EXPECT_EQ(log.count("(created=false, copied_auth_profiles=false)"), 1);
}

// A configuration as its user keeps it: comments, JSON5, `${…}` references,
// keys the editor does not show, and bindings it does not own: an ACP binding
// and routes narrowed to a peer or a guild, of agents that route other
// accounts of the same channels.
constexpr std::string_view kListRoster = R"(// mine
{
  agents: {
    defaults: { workspace: "~/claw/ws", model: { primary: "moonshot/kimi", fallbacks: ["o/g"] } },
    list: [
      { id: "main", default: true, workspace: "~/claw/ws",
        identity: { name: "Claw", avatar: "avatars/claw.png" }, heartbeat: { every: "30m" },
        subagents: { allowAgents: ["helper"], model: "o/g" } },
      { id: "helper", name: "Helper", workspace: "${CLAW_ROOT}/helper",
        agentDir: "~/.openclaw/agents/helper/agent",
        model: { primary: "o/g", fallbacks: ["moonshot/kimi"] },
        thinkingDefault: "high", reasoningDefault: "stream", params: { temperature: 0.3 },
        tts: { auto: "inbound" }, skills: ["github"], runtime: { type: "embedded" },
        identity: { name: "Helper", emoji: "🛠️", theme: "chores", avatar: "h.png" },
        sandbox: { mode: "non-main", scope: "agent" },
        tools: { profile: "coding", allow: ["browser"], deny: ["exec"], elevated: { enabled: false } },
        groupChat: { mentionPatterns: ["@helper"], historyLimit: 30 },
        futureKey: { keep: [1, 2] }, },
      { id: "coder", workspace: "~/claw/coder" },  // shown by its id
    ],
  },
  bindings: [
    { agentId: "main", match: { channel: "telegram" } },
    { agentId: "helper", type: "acp", match: { channel: "telegram", peer: { kind: "group", id: "-1" } } },
    { agentId: "coder", match: { channel: "telegram", peer: { kind: "direct", id: "42" } } },
    { agentId: "helper", type: "route", comment: "desk", match: { channel: "discord", guildId: "7" } },
    { agentId: "coder", match: { channel: "feishu", accountId: "Ops" }, comment: "ops" },
  ],
  channels: { telegram: { botToken: "${TELEGRAM_BOT_TOKEN}" } },
  tools: { allow: ["exec", "read"] },
  plugins: { allow: ["telegram"] },
})";

// The same kind of file in keyed form: ids are the keys of entries, and the default agent is named
// under systemAgent, heartbeat and talk instead of carrying a flag. Two bindings share telegram
// and bot2, one of them an ACP binding for a peer, and coder has slack twice, once narrowed to a
// team. A save must keep all of these apart.
constexpr std::string_view kKeyedRoster = R"({
  agents: {
    ownership: "explicit",
    defaults: { workspace: "~/claw/ws", systemAgent: { agentId: "main" },
                heartbeat: { agentId: "main", every: "1h" }, utilityModel: "o/mini" },
    entries: {
      main: { workspace: "~/claw/ws", identity: { name: "Claw", avatar: "c.png" } },
      helper: { name: "Helper", workspace: "${CLAW_ROOT}/helper", utilityModel: "o/mini",
                model: { primary: "o/g", fallbacks: ["moonshot/kimi"] }, models: { "o/g": {} },
                identity: { name: "Helper", theme: "chores" }, sandbox: { mode: "all", scope: "session" },
                tools: { allow: ["browser"], elevated: { enabled: true } },
                subagents: { allowAgents: ["*"], delegationMode: "auto" }, futureKey: 1 },
      coder: { workspace: "~/claw/coder" },
    },
  },
  talk: { agentId: "main", voice: "v" },
  bindings: [
    { agentId: "main", match: { channel: "telegram", accountId: "bot2" } },
    { agentId: "helper", type: "acp", match: { channel: "telegram", accountId: "bot2", peer: { kind: "group", id: "-5" } } },
    { agentId: "coder", match: { channel: "slack", teamId: "T1" } },
    { agentId: "coder", match: { channel: "slack" } },
  ],
})";

// No roster: "main" alone, implicit, with a route of its own.
constexpr std::string_view kNoRoster = R"({
  agents: { defaults: { workspace: "${CLAW_ROOT}/ws", thinkingDefault: "low" } },
  bindings: [ { agentId: "main", match: { channel: "telegram" } } ],
})";

// Entries as `openclaw agents add` and users leave them: no `workspace`, the
// folders left to OpenClaw.
constexpr std::string_view kListWithoutWorkspaces = R"(// folders left to OpenClaw
{
  agents: {
    defaults: { workspace: "~/clawd" },
    list: [ { id: "main" }, { id: "ops", identity: { name: "Ops" } }, { id: "night", default: true } ],
  },
})";

// The empty entry of main is the sharpest case here: whatever the list shows for main, saving it
// back must leave {}.
constexpr std::string_view kKeyedWithoutWorkspaces = R"({
  agents: {
    ownership: "explicit",
    defaults: { systemAgent: { agentId: "main" }, model: "${MODEL}" },
    entries: { main: {}, ops: { identity: { name: "Ops" } } },  // both unpinned
  },
})";

// Gives the expected side of a comparison. Both sides go through parse_json5, so comments and
// trailing commas do not count, while a reference such as ${CLAW_ROOT} is compared as the text it
// is.
Json parsed(std::string_view text) {
  auto document = parse_json5(text);
  EXPECT_TRUE(document) << document.error();
  return document ? *document : Json();
}

// A round trip: what get_agents_list shows is handed back to save_agent unedited. Values that are
// worked out for display, such as a folder or a name taken from the id, must not end up in the
// file.
TEST_F(AgentSaveCommands, every_agent_saved_as_listed_leaves_a_users_file_as_it_was) {
  for (auto text :
       {kListRoster, kKeyedRoster, kNoRoster, kListWithoutWorkspaces, kKeyedWithoutWorkspaces}) {
    write_config(std::string(text));
    const Json before = parsed(text);
    // Read once per file, before the first save. The saves then follow each other on the same
    // file, and it is compared after each one, so a failure names the agent that caused it.
    auto agents = get_agents_list();
    ASSERT_TRUE(agents) << agents.error();
    for (const auto& agent : *agents) {
      auto saved = save_agent(agent);
      ASSERT_TRUE(saved) << agent.id << ": " << saved.error();
      EXPECT_EQ(config(), before) << agent.id << " in\n"
                                  << text << "\nbecame\n"
                                  << config().dump(2);
    }
  }
}

TEST_F(AgentSaveCommands, an_edited_agent_without_a_workspace_keeps_its_folder_unpinned) {
  write_config(std::string(kListWithoutWorkspaces));
  auto agents = get_agents_list();
  ASSERT_TRUE(agents) << agents.error();
  auto ops = std::ranges::find(*agents, std::string("ops"), &AgentConfig::id);
  ASSERT_NE(ops, agents->end());
  // The folder is worked out, not stored: ops is not the default agent (night is), so it gets the
  // default workspace ~/clawd plus its id. The save below receives this path and must see that it
  // is unchanged.
  EXPECT_EQ(ops->workspace, path_text(temp.home / "clawd" / "ops"));
  ops->name = "Ops Two";
  ASSERT_TRUE(save_agent(*ops));
  Json expected = parsed(kListWithoutWorkspaces);
  // The name is the one difference allowed. A workspace key written into the entry would make the
  // comparison fail.
  expected["agents"]["list"][1]["identity"]["name"] = "Ops Two";
  EXPECT_EQ(config(), expected) << config().dump(2);
}

TEST_F(AgentSaveCommands, a_deleted_agent_takes_only_its_entry_and_its_own_bindings) {
  // helper holds no default or owner role in either file.
  const std::pair<std::string_view, std::function<void(Json&)>> cases[] = {
      {kListRoster, [](Json& agents) { agents["list"].erase(1); }},
      {kKeyedRoster, [](Json& agents) { agents["entries"].erase("helper"); }},
  };
  for (const auto& [text, drop_entry] : cases) {
    // Written anew for each form, as the deletion before it changed the file.
    write_config(std::string(text));
    Json expected = parsed(text);
    drop_entry(expected["agents"]);
    Json kept = Json::array();
    // Drops helper's bindings whatever their type or narrowing. The list file goes from five to
    // three, losing an ACP binding and a guild route; the keyed one goes from four to three. The
    // others keep their order.
    for (const auto& binding : expected["bindings"])
      if (binding["agentId"] != "helper") kept.push_back(binding);
    expected["bindings"] = kept;
    ASSERT_EQ(delete_agent("helper"), "Agent helper 已删除");
    EXPECT_EQ(config(), expected) << text << "\nbecame\n" << config().dump(2);
  }
}

TEST_F(AgentSaveCommands, a_file_without_a_roster_gets_the_installed_releases_form) {
  // A version of its own: the schema's keys are kept per version in the process.
  test::use_release(temp, "2026.9.106-agents",
                    test::object_schema({{"agents", {{"entries", {}}}}}));
  write_config(std::string(kNoRoster));
  auto agents = get_agents_list();
  ASSERT_TRUE(agents) << agents.error();
  auto main = agents->front();
  // An edit is needed to get a roster at all: an implicit main saved unchanged leaves the file as
  // it was.
  main.model = "o/g";
  ASSERT_TRUE(save_agent(main));
  Json saved = config();
  EXPECT_FALSE(saved["agents"].contains("list")) << saved.dump(2);
  // The workspace is the text of the default with its reference unexpanded. The default
  // thinkingDefault is not copied into the entry.
  EXPECT_EQ(saved["agents"]["entries"],
            Json::parse(R"({"main":{"workspace":"${CLAW_ROOT}/ws","model":"o/g"}})"));
  EXPECT_EQ(saved["bindings"], parsed(kNoRoster)["bindings"]);
}

TEST_F(AgentSaveCommands, a_release_that_retired_the_profiles_file_gets_no_copy) {
  test::use_release(temp, "2026.9.6", test::object_schema({{"agents", {{"entries", {}}}}}));
  write_config(
      R"({"agents":{"entries":{"main":{}},"defaults":{"systemAgent":{"agentId":"main"}}}})");
  // The source file is there, so a missing copy for b comes from the release and not from having
  // nothing to copy.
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
  // Compared as raw text, so even a rewrite with the same meaning would fail.
  EXPECT_EQ(test::read_text(temp.config_path()), list_object);

  // A damaged source file fails the command after the document was written.
  write_config("{}");
  temp.write(profiles_of("main"), "{oops");
  auto failed = save_agent(agent("b"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("解析 JSON 失败 (" + profiles_of("main").string()))
      << failed.error();
  // The entry stays although the command failed. Starting from {}, main was put at index 0 and b
  // at 1.
  EXPECT_EQ(config()["agents"]["list"][1]["id"], "b");
  // Covers both failures above: neither the refused document nor the failed copy led to a refresh.
  EXPECT_TRUE(refresh.labels.empty());
  EXPECT_FALSE(config::config_write_lock_held_here());
}

TEST_F(AgentSaveCommands, main_cannot_be_deleted_and_a_missing_agent_cannot_be_the_default) {
  // The file cannot be parsed, so getting the refusal for main, and not a parse error, shows that
  // the id is checked before the configuration matters.
  write_config("{broken");
  EXPECT_EQ(delete_agent("main").error(), "无法删除主智能体");

  const std::string roster = R"({"agents":{"list":[{"id":"main"},{"id":"a"}]}})";
  write_config(roster);
  // Ids are compared with case: A is not the a in the roster.
  EXPECT_EQ(set_default_agent("A").error(), "Agent A 不存在");
  EXPECT_EQ(test::read_text(temp.config_path()), roster);
  EXPECT_TRUE(refresh.labels.empty());

  EXPECT_EQ(set_default_agent("a"), "默认 Agent 已设为 a");
  EXPECT_EQ(config()["agents"]["list"][1]["default"], true);
  EXPECT_FALSE(config()["agents"]["list"][0].contains("default"));
  EXPECT_EQ(delete_agent("a"), "Agent a 已删除");
  // Deleting the agent that was the default hands the flag to main.
  EXPECT_EQ(config()["agents"]["list"], Json::parse(R"([{"id":"main","default":true}])"));
  // One label for the change of default and one for the deletion; the two refused calls added
  // none.
  EXPECT_EQ(refresh.labels, (std::vector<std::string>{"代理配置", "代理配置"}));
}

}  // namespace
}  // namespace qm::commands::agents
