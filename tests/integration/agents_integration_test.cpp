// The agent saves judged by the real OpenClaw: after them the release accepts
// the file and lists the agents, each workspace where the manager put it.
#include <map>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

// Drives the agent commands through the test host and lets the installed OpenClaw release judge
// the config file they leave. Each test puts a config into the fixture's temporary home, sends its
// commands one host run at a time, then compares the file or the release's own agent list with
// what it expects. The roster is an object "entries" keyed by id on 2026.9.6 and an array "list"
// otherwise; keyed picks input and expectations. Later tests start from hand-written JSON5 and
// compare parsed values, so layout and comments do not count.
class RealAgents : public test::RealGatewayFixture {
 protected:
  // Builds an agent in the shape save_agent takes. The workspace comes from the id and the mention
  // pattern from the name: agent("writer", "Writer", ...) gives ~/.openclaw/workspace-writer and
  // @Writer.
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
  // The main agent's profiles are the source of the copy checked for research-bot further down.
  // They are written only for the list form, so only there is a copy expected.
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
  // The same route in another spelling: Telegram for telegram, and a blank account where
  // research-bot had null. The save has to see both as one and take the route from research-bot;
  // otherwise the file would end with two bindings.
  auto moved = Json::parse(R"([{"channel":"Telegram","accountId":" "}])");
  EXPECT_EQ(
      run("save_agent", {{"agent", agent("writer", "Writer", moved, true)}}).value("value", Json()),
      "Agent Writer 已保存");
  // The writer was just saved as the default, so this call has to take the mark away again; the
  // release's list below must show research-bot as the default.
  EXPECT_EQ(run("set_default_agent", {{"agentId", "research-bot"}}).value("value", Json()),
            "默认 Agent 已设为 research-bot");
  EXPECT_EQ(run("save_agent", {{"agent", agent("scratch", "Scratch", Json::array())}})
                .value("value", Json()),
            "Agent Scratch 已保存");
  EXPECT_EQ(run("delete_agent", {{"agentId", "scratch"}}).value("value", Json()),
            "Agent scratch 已删除");
  // Main cannot be deleted even now that research-bot is the default; the refusal comes under
  // error rather than value.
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

  auto listed = commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"agents", "list", "--json"}, .limit = std::chrono::seconds(240)}));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_TRUE(listed->is_array()) << listed->dump(2);
  std::map<std::string, Json> by_id;
  for (const auto& row : *listed) by_id[row.value("id", "")] = row;
  // Presence is asserted first because operator[] below would insert a null entry for a missing
  // id, and value() throws on null.
  ASSERT_TRUE(by_id.contains("main")) << listed->dump(2);
  ASSERT_TRUE(by_id.contains("writer")) << listed->dump(2);
  ASSERT_TRUE(by_id.contains("research-bot")) << listed->dump(2);
  EXPECT_FALSE(by_id.contains("scratch")) << listed->dump(2);
  EXPECT_EQ(by_id["research-bot"].value("isDefault", false), true) << listed->dump(2);
  EXPECT_EQ(by_id["research-bot"].value("workspace", ""),
            path_text(temp_->home / ".openclaw" / "workspace-research-bot"))
      << listed->dump(2);
}

// A user's file for each release (the keyed roster on 2026.9.6), with
// `@GATEWAY@` for the fixture's gateway section.
constexpr std::string_view kListFile = R"(// kept by hand
{
  gateway: @GATEWAY@,
  agents: {
    defaults: { workspace: "~/claw/ws",
                model: { primary: "moonshot/kimi-k2.5", fallbacks: ["openai/gpt-5.2"] } },
    list: [
      { id: "main", default: true, workspace: "~/claw/ws",
        identity: { name: "Claw", avatar: "avatars/claw.png" }, heartbeat: { every: "30m" },
        subagents: { allowAgents: ["helper"], model: "openai/gpt-5.2" } },
      { id: "helper", workspace: "${CLAW_ROOT}/helper",
        model: { primary: "openai/gpt-5.2", fallbacks: ["moonshot/kimi-k2.5"] },
        thinkingDefault: "high", reasoningDefault: "stream", params: { temperature: 0.3 },
        tts: { auto: "inbound" }, skills: ["github"], runtime: { type: "embedded" },
        identity: { name: "Helper", emoji: "🛠️", theme: "chores", avatar: "avatars/helper.png" },
        sandbox: { mode: "non-main", scope: "agent" },
        tools: { profile: "coding", allow: ["browser"], deny: ["exec"], elevated: { enabled: false } },
        groupChat: { mentionPatterns: ["@helper"], historyLimit: 30 } },
      { id: "coder", workspace: "~/claw/coder" },  // shown by its id
    ],
  },
  bindings: [
    { agentId: "main", match: { channel: "telegram" } },
    { agentId: "helper", type: "acp", match: { channel: "telegram", peer: { kind: "group", id: "-100123" } } },
    { agentId: "coder", match: { channel: "telegram", peer: { kind: "direct", id: "42" } } },
    { agentId: "helper", type: "route", comment: "desk", match: { channel: "discord", guildId: "77" } },
  ],
  channels: { telegram: { botToken: "${TELEGRAM_BOT_TOKEN}", dmPolicy: "pairing" } },
  tools: { allow: ["exec", "process", "read", "write"] },
  plugins: { allow: ["telegram"] },
})";

// The same three agents in the keyed form: the id is the key instead of a field, and systemAgent
// names the default in place of a mark on the entry. Keys the list file lacks, such as ownership,
// talk and utilityModel, have to come through the saves unchanged too, since the test compares the
// whole file.
constexpr std::string_view kKeyedFile = R"(// kept by hand
{
  gateway: @GATEWAY@,
  agents: {
    ownership: "explicit",
    defaults: { workspace: "~/claw/ws", systemAgent: { agentId: "main" },
                heartbeat: { agentId: "main" }, utilityModel: "openai/gpt-5.2-mini",
                model: { primary: "moonshot/kimi-k2.5", fallbacks: ["openai/gpt-5.2"] } },
    entries: {
      main: { workspace: "~/claw/ws", identity: { name: "Claw", avatar: "avatars/claw.png" },
              heartbeat: { every: "30m" },
              subagents: { allowAgents: ["helper"], model: "openai/gpt-5.2" } },
      helper: { workspace: "${CLAW_ROOT}/helper", utilityModel: "openai/gpt-5.2-mini",
                model: { primary: "openai/gpt-5.2", fallbacks: ["moonshot/kimi-k2.5"] },
                thinkingDefault: "high", reasoningDefault: "stream", params: { temperature: 0.3 },
                tts: { auto: "inbound" }, skills: ["github"], runtime: { type: "embedded" },
                identity: { name: "Helper", emoji: "🛠️", theme: "chores", avatar: "avatars/helper.png" },
                sandbox: { mode: "non-main", scope: "agent" },
                tools: { profile: "coding", allow: ["browser"], deny: ["exec"], elevated: { enabled: false } },
                groupChat: { mentionPatterns: ["@helper"], historyLimit: 30 } },
      coder: { workspace: "~/claw/coder" },  // shown by its id
    },
  },
  talk: { agentId: "main" },
  bindings: [
    { agentId: "main", match: { channel: "telegram" } },
    { agentId: "helper", type: "acp", match: { channel: "telegram", peer: { kind: "group", id: "-100123" } } },
    { agentId: "coder", match: { channel: "telegram", peer: { kind: "direct", id: "42" } } },
    { agentId: "helper", type: "route", comment: "desk", match: { channel: "discord", guildId: "77" } },
  ],
  channels: { telegram: { botToken: "${TELEGRAM_BOT_TOKEN}", dmPolicy: "pairing" } },
  tools: { allow: ["exec", "process", "read", "write"] },
  plugins: { allow: ["telegram"] },
})";

// Puts a hand-written file in place of the fixture's and reads the config back as parsed values.
// Write the file before the first run call, which works on whatever is there.
class RealAgentsOnAUsersFile : public RealAgents {
 protected:
  // Writes the file of this release with the fixture's gateway; answers what
  // it means.
  Json write_users_file(std::string_view text) {
    // The roster files above refer to these two variables as ${...}. They must be set before the
    // release or the host reads the file; the file itself keeps the reference, not the value.
    temp_->env.set("CLAW_ROOT", path_text(temp_->home / "claw"));
    temp_->env.set("TELEGRAM_BOT_TOKEN", "123456:itest-token");
    // Read before the file is overwritten below, because the gateway section comes from the config
    // now in place. Its compact JSON is valid JSON5 as well and can be pasted into the text.
    auto gateway = test::read_json(temp_->config_path())["gateway"].dump();
    std::string file(text);
    // The text must contain the placeholder: without it find gives npos and replace throws. Only
    // the first occurrence is filled in.
    file.replace(file.find("@GATEWAY@"), std::string_view("@GATEWAY@").size(), gateway);
    temp_->write(temp_->config_path(), file);
    auto meaning = parse_json5(file);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
    // return one; after a failure the caller gets null.
    EXPECT_TRUE(meaning) << meaning.error();
    return meaning ? *meaning : Json();
  }
  // The file as OpenClaw reads it: JSON5 until the manager first writes it.
  Json file_meaning() const {
    auto meaning = parse_json5(test::read_text(temp_->config_path()));
    EXPECT_TRUE(meaning) << meaning.error();
    return meaning ? *meaning : Json();
  }
  static Json run(const std::string& cmd, Json args) {
    return test::run_test_host({test::host_request(1, cmd, std::move(args))})[1];
  }
};

TEST_F(RealAgentsOnAUsersFile, saving_its_agents_keeps_the_file_accepted_and_its_plugins_enabled) {
  bool keyed = test::real_openclaw_version() == "2026.9.6";
  const Json written = write_users_file(keyed ? kKeyedFile : kListFile);
  ASSERT_EQ(test::openclaw_config_verdict(), "valid");
  auto plugins_before = test::enabled_openclaw_plugins();
  ASSERT_TRUE(plugins_before) << plugins_before.error();

  auto listed = run("get_agents_list", Json::object()).value("value", Json());
  ASSERT_TRUE(listed.is_array()) << listed.dump(2);
  // Reading writes nothing, and neither do saves without edits.
  const Json before = file_meaning();
  EXPECT_EQ(before, written);
  Json helper;
  for (const auto& agent : listed) {
    // The answer names the agent as the page shows it. The coder entry has no identity, so its id
    // stands in and the text is "Agent coder 已保存".
    EXPECT_EQ(run("save_agent", {{"agent", agent}}).value("value", Json()),
              "Agent " + agent["name"].get<std::string>() + " 已保存");
    // Checked after each save, so a failure points to the agent whose round trip changed
    // something, for example by writing out a default.
    EXPECT_EQ(file_meaning(), before) << agent.dump(2);
    if (agent["id"] == "helper") helper = agent;
  }

  // An edit: the name changes, the role is cleared, the agent takes a telegram
  // account; the rest of its entry and the bindings it does not own stay.
  ASSERT_TRUE(helper.is_object()) << listed.dump(2);
  helper["name"] = "Helper Two";
  helper["theme"] = nullptr;
  // The list sent holds one telegram account. The two helper bindings already in the file, the acp
  // one for a telegram group and the discord one for a guild, must survive although it leaves them
  // out.
  helper["bindings"] = Json::parse(R"([{"channel":"telegram","accountId":"bot2"}])");
  EXPECT_EQ(run("save_agent", {{"agent", helper}}).value("value", Json()),
            "Agent Helper Two 已保存");
  auto file = file_meaning();
  // Starts as a copy of the untouched file, and only the intended changes are applied to it.
  // Equality below then also proves that everything else, such as avatar, tts and the ${CLAW_ROOT}
  // reference, was kept.
  Json expected = before;
  // The first save that changes the file carries the release's
  // `plugins.bundledDiscovery`, which a restricted allow list needs (2026.5.7).
  if (commands::config::openclaw_schema_has_key({"plugins", "bundledDiscovery"}).value_or(false))
    expected["plugins"]["bundledDiscovery"] = "compat";
  // A reference into expected, so the two edits below change it in place. In the list form helper
  // stands second, hence index 1.
  Json& entry = keyed ? expected["agents"]["entries"]["helper"] : expected["agents"]["list"][1];
  entry["identity"]["name"] = "Helper Two";
  entry["identity"].erase("theme");
  // The new binding goes last, after the four existing ones, and carries no type.
  expected["bindings"].push_back(
      Json::parse(R"({"agentId":"helper","match":{"channel":"telegram","accountId":"bot2"}})"));
  EXPECT_EQ(file, expected) << file.dump(2);

  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
  auto plugins_after = test::enabled_openclaw_plugins();
  ASSERT_TRUE(plugins_after) << plugins_after.error();
  // A valid file may still enable other plugins than before, so the set itself is compared.
  EXPECT_EQ(*plugins_after, *plugins_before);
}

// With neither list nor entries in the file, main exists only by implication: reading shows one
// agent, saving it unchanged writes nothing, and the first real edit has to create the roster in
// the release's form.
TEST_F(RealAgentsOnAUsersFile, a_file_without_a_roster_gets_the_releases_own_form) {
  bool keyed = test::real_openclaw_version() == "2026.9.6";
  const Json before = write_users_file(R"({
    gateway: @GATEWAY@,
    agents: { defaults: { workspace: "~/claw/ws", thinkingDefault: "low" } },  // main alone
  })");
  auto listed = run("get_agents_list", Json::object()).value("value", Json());
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed.dump(2);
  EXPECT_EQ(run("save_agent", {{"agent", listed[0]}}).value("value", Json()),
            "Agent 主智能体 已保存");
  EXPECT_EQ(file_meaning(), before);

  Json main = listed[0];
  main["model"] = "openai/gpt-5.2";
  ASSERT_EQ(run("save_agent", {{"agent", main}}).value("value", Json()), "Agent 主智能体 已保存");
  // A new agent left to the release's rule goes where `openclaw agents add` puts it.
  Json writer = agent("writer", "Writer", Json::array());
  // An empty workspace asks for the release's rule: the default agent's folder ~/claw/ws plus the
  // id gives ~/claw/ws/writer, checked below.
  writer["workspace"] = "";
  ASSERT_EQ(run("save_agent", {{"agent", writer}}).value("value", Json()), "Agent Writer 已保存");
  auto file = file_meaning();
  EXPECT_EQ(file["agents"].contains("list"), !keyed) << file.dump(2);
  EXPECT_EQ(file["agents"].contains("entries"), keyed) << file.dump(2);
  // What the page shows for an implicit main is not written; its workspace is.
  Json main_entry = keyed ? file["agents"]["entries"]["main"] : file["agents"]["list"][0];
  // In the list form the id is a field of the entry, in the keyed form it is not. Erasing a
  // missing key does nothing, so one expectation serves both.
  main_entry.erase("id");
  main_entry.erase("default");
  EXPECT_EQ(main_entry, Json::parse(R"({"workspace":"~/claw/ws","model":"openai/gpt-5.2"})"))
      << file.dump(2);

  auto verdict = test::validate_openclaw_config();
  ASSERT_TRUE(verdict) << verdict.error();
  EXPECT_EQ(verdict->value("valid", false), true) << verdict->dump(2);
  // No migration of a legacy form is left for the release to do.
  EXPECT_EQ(verdict->value("warnings", Json::array()), Json::array()) << verdict->dump(2);
  auto agents = commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"agents", "list", "--json"}, .limit = std::chrono::seconds(240)}));
  ASSERT_TRUE(agents) << agents.error();
  std::map<std::string, std::string> folders;
  for (const auto& row : *agents) folders[row.value("id", "")] = row.value("workspace", "");
  EXPECT_EQ(folders["main"], path_text(temp_->home / "claw" / "ws")) << agents->dump(2);
  EXPECT_EQ(folders["writer"], path_text(temp_->home / "claw" / "ws" / "writer"))
      << agents->dump(2);
  EXPECT_TRUE(std::filesystem::is_directory(temp_->home / "claw" / "ws" / "writer"));
}

// Entries that name no workspace: the page shows each agent in the folder the
// release itself gives it, never the default agent's.
TEST_F(RealAgentsOnAUsersFile, agents_without_a_workspace_are_shown_where_the_release_puts_them) {
  bool keyed = test::real_openclaw_version() == "2026.9.6";
  // One marked default in a list: both releases take it. A list without one
  // only 2026.5.7 takes, a keyed roster only 2026.9.6.
  const std::string marked = R"({
    gateway: @GATEWAY@,
    agents: { defaults: { workspace: "~/clawd" },  // the others go below it
              list: [ { id: "ops" }, { id: "main", default: true }, { id: "night" } ] },
  })";
  // Each release gets the unmarked form it takes: entries with main named by systemAgent, or a
  // list in which no entry is marked. No workspace is named here, not even in defaults, so the
  // folders rest on the release's own rule.
  const std::string unmarked = keyed ? R"({
    gateway: @GATEWAY@,
    agents: { ownership: "explicit", defaults: { systemAgent: { agentId: "main" } },
              entries: { main: {}, ops: {} } },
  })"
                                     : R"({
    gateway: @GATEWAY@,
    agents: { list: [ { id: "main" }, { id: "ops" } ] },
  })";
  // The fixture's own file, whose gateway each user's file takes.
  const auto fixture_file = test::read_text(temp_->config_path());
  // In the marked file the default stands second, so a rule that takes the first entry would give
  // ops the folder ~/clawd and fail here.
  for (const auto& text : {marked, unmarked}) {
    // write_users_file takes the gateway from the config in place; restoring the fixture's file
    // keeps the second pass from depending on the first.
    temp_->write(temp_->config_path(), fixture_file);
    write_users_file(text);
    auto shown = run("get_agents_list", Json::object()).value("value", Json());
    ASSERT_TRUE(shown.is_array()) << shown.dump(2);
    std::map<std::string, std::string> ours;
    for (const auto& agent : shown) ours[agent.value("id", "")] = agent.value("workspace", "");

    auto listed = commands::cli::json_answer(commands::cli::run_openclaw(
        {.args = {"agents", "list", "--json"}, .limit = std::chrono::seconds(240)}));
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_TRUE(listed->is_array()) << listed->dump(2);
    std::map<std::string, std::string> theirs;
    std::set<std::string> folders;
    for (const auto& row : *listed) {
      theirs[row.value("id", "")] = row.value("workspace", "");
      folders.insert(row.value("workspace", ""));
    }
    EXPECT_EQ(ours, theirs) << text << "\n" << listed->dump(2);
    // The set drops repeated folders. Three agents need three folders; if ops shared main's, the
    // set would hold 2 against 3.
    EXPECT_EQ(folders.size(), theirs.size()) << listed->dump(2);
  }
}

}  // namespace
}  // namespace qm
