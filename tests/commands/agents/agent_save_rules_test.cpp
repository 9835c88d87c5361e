// Writing agents into a configuration document: the entry, the route
// bindings, the one default agent, in whichever roster form the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "commands/agents/agent_rules.h"
#include "support/temp_home.h"

namespace qm::commands::agents {
namespace {

// The record put into a document by most tests below. Its workspace is an absolute path, so it is
// expected in the entry exactly as given; tests about tildes or blank folders set their own.
AgentConfig agent(std::string id, std::vector<AgentBinding> bindings = {}) {
  AgentConfig record;
  record.name = id + " 名";
  record.emoji = "🤖";
  record.workspace = "/ws/" + id;
  // Last use of id: the name and the workspace above are built from it and would be wrong after
  // the move.
  record.id = std::move(id);
  record.bindings = std::move(bindings);
  return record;
}

// A route binding in the form a save writes it. Without an account the accountId key is left out
// altogether, rather than written as null or blank, and the whole-array comparisons depend on
// that.
Json route(std::string agent, std::string channel, std::optional<std::string> account = {}) {
  Json match = {{"channel", std::move(channel)}};
  if (account) match["accountId"] = *account;
  return {{"agentId", std::move(agent)}, {"match", std::move(match)}};
}

// For a match with more keys than a channel and an account, such as a peer or a guild.
Json route_with(std::string agent, Json match) {
  return {{"agentId", std::move(agent)}, {"match", std::move(match)}};
}

// Takes a copy and adds two keys that a saved route does not get by itself. If a save rebuilt the
// binding instead of keeping it, both would be gone.
Json commented(Json binding) {
  binding["comment"] = "from the wiki";
  binding["type"] = "route";
  return binding;
}

// The default flags of a list roster, by id.
std::vector<std::string> defaults_of(const Json& document) {
  std::vector<std::string> ids;
  // Looks for the key, not its value: an entry with "default": false is listed too. A test that
  // expects one id therefore also demands that the flag is erased from the other entries, not set
  // to false.
  for (const auto& entry : document["agents"]["list"])
    if (entry.contains("default")) ids.push_back(entry["id"].get<std::string>());
  return ids;
}

class AgentSaveRules : public ::testing::Test {
 protected:
  // The entry a save creates for main in a document that says nothing about it: it is the default
  // and, as no default workspace is configured, works in <state>/workspace.
  Json main_entry() const {
    return {{"id", "main"}, {"default", true}, {"workspace", path_text(temp.state / "workspace")}};
  }
  test::TempHome temp;
};

TEST_F(AgentSaveRules, route_keys_fold_case_and_blanks_and_name_the_default_account) {
  // Channel and account are trimmed and lower-cased to form the key. A missing and a blank account
  // give the same key, and a blank channel gives none. Folding stops at ASCII: Ä stays as it is.
  const std::tuple<std::string, std::optional<std::string>, std::optional<std::string>> cases[] = {
      {" Feishu ", std::nullopt, "feishu::__default__"},
      {"feishu", "  ", "feishu::__default__"},
      {"QQ", " Acc-1 ", "qq::acc-1"},
      {"  ", "x", std::nullopt},
      {"飞书", "Ä", "飞书::Ä"},
  };
  for (const auto& [channel, account, key] : cases)
    EXPECT_EQ(binding_route_key(channel, account), key) << channel;
}

TEST_F(AgentSaveRules, ids_outside_the_release_pattern_are_refused_before_anything_is_written) {
  // The limits lie between this list and the accepted one below: 65 characters are refused and 64
  // pass, a leading dash is refused and a leading underscore passes. Capitals, dots, slashes,
  // blanks and non-ASCII letters are refused.
  const std::string bad_ids[] = {"",    "Research",          "-a", "a.b", "a/b", "..", "助手",
                                 "a b", std::string(65, 'a')};
  for (const auto& bad : bad_ids) {
    EXPECT_FALSE(is_valid_agent_id(bad)) << bad;
    Json document = Json::object();
    auto refused = put_agent(document, agent(bad));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "Agent ID 无效: " + json_string_literal(bad));
  }
  const std::string good_ids[] = {"main", "_a", "research-bot", "a_1-", std::string(64, 'z')};
  for (const auto& good : good_ids) EXPECT_TRUE(is_valid_agent_id(good)) << good;
}

TEST_F(AgentSaveRules, a_roster_part_of_the_wrong_type_is_refused) {
  // The error names the part with the wrong type, down to openclaw.json for a document that is no
  // object. The bindings are checked even though the agent saved here claims none.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"agents":{"list":{"id":"a"}}})", "agents.list 配置格式无效"},
      {R"({"agents":{"list":[]},"bindings":{"a":1}})", "bindings 配置格式无效"},
      {R"({"agents":[]})", "agents 配置格式无效"},
      {R"({"agents":{"entries":[{"id":"a"}]}})", "agents.entries 配置格式无效"},
      {R"([1])", "openclaw.json 配置格式无效"},
  };
  for (const auto& [text, error] : cases) {
    auto document = Json::parse(text);
    auto refused = put_agent(document, agent("b"));
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), error) << text;
  }
}

TEST_F(AgentSaveRules, a_new_agent_in_an_empty_document_follows_the_builtin_main_entry) {
  Json document = Json::object();
  auto record = agent("a");
  // A theme of blanks counts as unset, so no theme key is expected in the identity.
  record.theme = "  ";
  record.agent_dir = "~/dirs/a";
  record.model = "p/m";
  record.sandbox_mode = "Off";
  record.tools_profile = " ";
  record.mention_patterns = {"@a"};
  auto created = put_agent(document, record);
  ASSERT_TRUE(created) << created.error();
  // The value inside the result says whether the agent is new; the assertion before it only says
  // that the save went through.
  EXPECT_TRUE(*created);
  // The folder of agentDir is expanded, the model is a plain string as there is no stored object
  // to keep, and Off keeps its capital. A blank profile leaves an empty tools object behind.
  Json entry = {{"id", "a"},
                {"identity", {{"name", "a 名"}, {"emoji", "🤖"}}},
                {"workspace", "/ws/a"},
                {"agentDir", path_text(temp.home / "dirs" / "a")},
                {"model", "p/m"},
                {"sandbox", {{"mode", "Off"}}},
                {"tools", Json::object()},
                {"groupChat", {{"mentionPatterns", {"@a"}}}}};
  // No `bindings` appear for an agent without any.
  EXPECT_EQ(document,
            Json({{"agents", {{"defaults", Json::object()}, {"list", {main_entry(), entry}}}}}));
}

// The record as list_agents reads it, with one edit.
AgentConfig edited(const Json& document, const std::string& id,
                   const std::function<void(AgentConfig&)>& edit) {
  // The loop variable is a copy, so the edit changes the returned record and not the document.
  // This is the path a real edit takes: read through list_agents, change one field, hand the
  // record to put_agent.
  for (auto agent : list_agents(document))
    if (agent.id == id) {
      edit(agent);
      return agent;
    }
  // A function with a result cannot use a fatal assertion, so the failure is recorded and an empty
  // record returned. Its empty id is one that put_agent refuses.
  ADD_FAILURE() << "no agent " << id;
  return {};
}

TEST_F(AgentSaveRules, an_edit_writes_only_its_field_into_the_stored_entry) {
  // The entry as users write it, with keys the editor does not show.
  const auto stored = Json::parse(R"({
    "identity":{"name":"Ann","emoji":"🦊","theme":"helps","avatar":"a.png"},
    "workspace":"~/ws-a","agentDir":"~/dirs/a",
    "model":{"primary":"p/m","fallbacks":["q/n"]},
    "sandbox":{"mode":"all","scope":"agent"},
    "tools":{"profile":"coding","allow":["exec"],"deny":["browser"],"elevated":{"enabled":false}},
    "groupChat":{"mentionPatterns":["@ann"],"historyLimit":20},
    "subagents":{"allowAgents":["main"],"model":"p/s"},
    "thinkingDefault":"high","params":{"temperature":0.2},"heartbeat":{"every":"2h"},
    "skills":["web"],"futureKey":{"x":1}})");
  struct Case {
    std::string name;
    std::function<void(AgentConfig&)> edit;
    // The stored entry after the save, from `stored`.
    std::function<void(Json&)> expected;
  };
  // Each case pairs an edit of the record with the change it should make to the stored entry.
  // Clearing a field erases its own key and leaves its neighbours: with the sandbox off, mode goes
  // and scope stays.
  const Case cases[] = {
      {"nothing", [](AgentConfig&) {}, [](Json&) {}},
      {"the name", [](AgentConfig& a) { a.name = "Bea"; },
       [](Json& e) { e["identity"]["name"] = "Bea"; }},
      {"the theme cleared", [](AgentConfig& a) { a.theme = std::nullopt; },
       [](Json& e) { e["identity"].erase("theme"); }},
      {"the primary model of a model object", [](AgentConfig& a) { a.model = "p/x"; },
       [](Json& e) { e["model"]["primary"] = "p/x"; }},
      {"the model cleared", [](AgentConfig& a) { a.model = std::nullopt; },
       [](Json& e) { e.erase("model"); }},
      {"the sandbox off", [](AgentConfig& a) { a.sandbox_mode = "off"; },
       [](Json& e) { e["sandbox"].erase("mode"); }},
      {"the tool lists and profile cleared",
       [](AgentConfig& a) {
         a.tools_profile = std::nullopt;
         a.tools_allow.clear();
         // Replaced rather than cleared, so one case covers removing a list and rewriting another
         // in the same object. The one-string brace list on the expected side is a JSON array,
         // ["exec"].
         a.tools_deny = {"exec"};
       },
       [](Json& e) {
         e["tools"].erase("profile");
         e["tools"].erase("allow");
         e["tools"]["deny"] = {"exec"};
       }},
      {"the mention patterns and sub-agents cleared",
       [](AgentConfig& a) {
         a.mention_patterns.clear();
         a.subagent_allow.clear();
       },
       [](Json& e) {
         e["groupChat"].erase("mentionPatterns");
         e["subagents"].erase("allowAgents");
       }},
      {"the folders",
       [](AgentConfig& a) {
         // A changed folder is written expanded, while in the other cases the stored ~/ws-a stays
         // as the user typed it.
         a.workspace = "~/ws-b";
         a.agent_dir = std::nullopt;
       },
       [&](Json& e) {
         e["workspace"] = path_text(temp.home / "ws-b");
         e.erase("agentDir");
       }},
  };
  for (const auto& form : {"list", "entries"}) {
    for (const auto& c : cases) {
      Json document;
      // The loop runs over string literals, so one side is made a std::string; comparing two char
      // pointers would compare addresses, not text.
      if (form == std::string("list")) {
        Json entry = stored;
        entry["id"] = "a";
        document = {{"agents", {{"list", {{{"id", "main"}, {"default", true}}, entry}}}}};
      } else {
        // Ownership and the system agent are already set, so the save has no reason to add them
        // and the comparison of whole documents shows just the edited field.
        document = {{"agents",
                     {{"ownership", "explicit"},
                      {"defaults", {{"systemAgent", {{"agentId", "main"}}}}},
                      {"entries", {{"main", Json::object()}, {"a", stored}}}}}};
      }
      Json expected = document;
      // A reference into expected, so the case's change below lands in the document that is
      // compared. The copy was taken before the save, which alters document in place.
      Json& expected_entry = form == std::string("list") ? expected["agents"]["list"][1]
                                                         : expected["agents"]["entries"]["a"];
      c.expected(expected_entry);
      auto saved = put_agent(document, edited(document, "a", c.edit));
      ASSERT_TRUE(saved) << form << ": " << c.name << ": " << saved.error();
      EXPECT_FALSE(*saved) << form << ": " << c.name;
      EXPECT_EQ(document, expected) << form << ": " << c.name << "\n" << document.dump(2);
    }
  }
}

TEST_F(AgentSaveRules, a_file_without_a_roster_gets_only_what_the_user_set_for_main) {
  const auto file = Json::parse(R"({"agents":{"defaults":{"workspace":"~/ws",
      "model":{"primary":"p/m"}}},"bindings":[{"agentId":"main","match":{"channel":"tg"}}]})");
  // Saved as read, the implicit main leaves the file alone, in either form.
  for (auto form : {RosterForm::kList, RosterForm::kEntries}) {
    Json document = file;
    // Compared with false instead of using ASSERT_FALSE, which a refused save would pass as well:
    // the save must succeed and report that main is not new.
    ASSERT_EQ(put_agent(document, edited(document, "main", [](AgentConfig&) {}), form), false);
    EXPECT_EQ(document, file);
  }
  // An edit writes the one field, and the workspace main already had; nothing
  // of what the list shows for main (name, theme, sub-agents "*").
  auto edit = [](AgentConfig& main) { main.model = "p/x"; };
  Json list = file;
  ASSERT_EQ(put_agent(list, edited(list, "main", edit), RosterForm::kList), false);
  // The workspace is copied from the defaults as written, with its tilde. The model is the edited
  // string alone; the object in the defaults is not merged into the entry.
  EXPECT_EQ(list["agents"]["list"],
            Json::parse(R"([{"id":"main","default":true,"workspace":"~/ws","model":"p/x"}])"));
  Json keyed = file;
  ASSERT_EQ(put_agent(keyed, edited(keyed, "main", edit), RosterForm::kEntries), false);
  EXPECT_FALSE(keyed["agents"].contains("list"));
  // The keyed entry needs neither id nor default flag: the key is the id, and the default is named
  // outside the entries.
  EXPECT_EQ(keyed["agents"]["entries"],
            Json::parse(R"({"main":{"workspace":"~/ws","model":"p/x"}})"));
  EXPECT_EQ(keyed["bindings"], file["bindings"]);

  // A new agent on such a file: the keyed roster as the release writes it.
  Json fleet = file;
  ASSERT_EQ(put_agent(fleet, agent("b"), RosterForm::kEntries), true);
  // Adding b makes main explicit too, and its entry gets the workspace it had from the defaults
  // and nothing else.
  EXPECT_EQ(fleet["agents"]["entries"]["main"], Json::parse(R"({"workspace":"~/ws"})"));
  EXPECT_EQ(fleet["agents"]["ownership"], "explicit");
  EXPECT_EQ(fleet["agents"]["defaults"]["systemAgent"]["agentId"], "main");
}

TEST_F(AgentSaveRules, main_made_explicit_by_a_new_agent_keeps_what_the_page_showed_for_it) {
  const auto file = Json::parse(R"({"agents":{"defaults":{"workspace":"~/ws"}}})");
  // Reads an agent back as the list shows it. The result of the search is dereferenced unchecked,
  // so the id must be in the document; it returns a copy because the list dies with the call.
  auto shown = [](const Json& document, std::string_view id) {
    auto agents = list_agents(document);
    return *std::ranges::find(agents, id, &AgentConfig::id);
  };
  // Taken while main is still implicit, as the measure for what must look the same once it has an
  // entry of its own.
  const auto before = shown(file, "main");
  for (auto form : {RosterForm::kList, RosterForm::kEntries}) {
    Json document = file;
    ASSERT_EQ(put_agent(document, agent("b"), form), true);
    auto main = shown(document, "main");
    EXPECT_EQ(main.name, before.name);
    EXPECT_EQ(main.emoji, before.emoji);
    EXPECT_EQ(main.theme, before.theme);
    EXPECT_EQ(main.theme, "通用智能助手");
    // Saved as shown, main stays without an identity; the theme cleared is written so.
    Json saved = document;
    // First the unedited record: what is shown for main without being stored must not be written.
    ASSERT_EQ(put_agent(saved, main), false);
    EXPECT_EQ(saved, document);
    main.theme = std::nullopt;
    ASSERT_EQ(put_agent(saved, main), false);
    // Reading it back must give no theme, not the built-in one again, so the cleared state has to
    // survive in the document.
    EXPECT_EQ(shown(saved, "main").theme, std::nullopt);
  }
  // Another agent without an identity has no role to show.
  auto other = Json::parse(R"({"agents":{"list":[{"id":"main"},{"id":"b"}]}})");
  EXPECT_EQ(shown(other, "b").theme, std::nullopt);
}

// A blank workspace asks for the folder OpenClaw's `agents add` would choose:
// <agents.defaults.workspace>/<id>, else <state>/workspace-<id>; the default
// agent works in the default workspace itself.
TEST_F(AgentSaveRules, a_blank_workspace_is_the_one_openclaw_gives_the_agent) {
  const auto clawd = path_text(temp.home / "clawd");
  // The second case has a stored folder, and the blank still wins: writer moves from ~/elsewhere
  // to the default workspace plus its id. In the last case a default workspace of blanks counts as
  // none, so the folder comes from the state directory.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {R"({"agents":{"defaults":{"workspace":"~/clawd"}}})", "writer", clawd + "/writer"},
      {R"({"agents":{"defaults":{"workspace":"~/clawd"},"list":[{"id":"main"},
          {"id":"writer","workspace":"~/elsewhere"}]}})",
       "writer", clawd + "/writer"},
      {R"({"agents":{"defaults":{"workspace":"~/clawd"},"list":[{"id":"main"}]}})", "main", clawd},
      {R"({})", "writer", path_text(temp.state / "workspace-writer")},
      {R"({"agents":{"defaults":{"workspace":" "}}})", "writer",
       path_text(temp.state / "workspace-writer")},
  };
  for (auto form : {RosterForm::kList, RosterForm::kEntries})
    for (const auto& [file, id, folder] : cases) {
      Json document = Json::parse(file);
      auto record = agent(id);
      record.workspace = " ";
      // Only main is marked as default, and that is why its expected folder is the default
      // workspace itself, without an id added.
      record.is_default = id == "main";
      ASSERT_TRUE(put_agent(document, record, form)) << file;
      auto agents = list_agents(document);
      EXPECT_EQ(std::ranges::find(agents, id, &AgentConfig::id)->workspace, folder) << file;
      // Asked of the file as it was before the save. The answer has to match the folder just read
      // back from the saved document, so a caller can learn it in advance.
      EXPECT_EQ(resolve_blank_workspace(Json::parse(file), record).workspace, folder) << file;
    }
}

TEST_F(AgentSaveRules, a_saved_agent_takes_over_the_accounts_it_claims) {
  struct Case {
    std::string name;
    // What the document holds before the save; claimed is the complete set of routes b should have
    // afterwards, and expected the whole array, order included.
    Json bindings;
    std::vector<AgentBinding> claimed;
    Json expected;
  };
  // On the very account that b claims, yet it stays: an ACP binding is not a route, so claiming
  // the route does not touch it.
  const Json acp = {
      {"agentId", "a"}, {"type", "acp"}, {"match", {{"channel", "C"}, {"accountId", "X"}}}};
  // A type that is not a string does not protect a binding: this one is treated as a route, and in
  // the first case it is dropped when b claims c/x.
  Json numbered = route("z", "c", "x");
  numbered["type"] = 5;
  // Belongs to b, but its channel is a number and gives no route key, so it is left alone even
  // when b is saved without routes.
  const Json channelless = {{"agentId", "b"}, {"match", {{"channel", 3}}}};
  // A claim removes other agents' plain routes with the same key and b's own routes that are no
  // longer claimed; new ones go to the end. A stored route with a claimed key is kept as found:
  // C/X stays for a claim of c/x. Blanks are trimmed for the key alone, so " acc " is written with
  // its blanks.
  const Case cases[] = {
      {"the route moves from a to b; a's other accounts and other types stay",
       {route("a", "C", "X"), route("a", "c", "y"), acp, numbered},
       {{"c", "x"}},
       {route("a", "c", "y"), acp, route("b", "c", "x")}},
      {"two rows with one key give one binding without a blank account",
       Json::array(),
       {{"c", std::nullopt}, {"C", "  "}},
       {route("b", "c")}},
      {"no rows drop the agent's own routes only; a binding without a channel stays",
       {route("b", "q"), channelless, route("a", "q")},
       {},
       {channelless, route("a", "q")}},
      {"a narrowed route of another agent on the claimed account stays",
       {route_with("a", {{"channel", "c"}, {"peer", {{"kind", "group"}, {"id", "g"}}}}),
        route_with("a", {{"channel", "c"}, {"guildId", "1"}}), route("a", "c")},
       {{"c", std::nullopt}},
       {route_with("a", {{"channel", "c"}, {"peer", {{"kind", "group"}, {"id", "g"}}}}),
        route_with("a", {{"channel", "c"}, {"guildId", "1"}}), route("b", "c")}},
      {"an account b keeps stays as found, its position and comment included",
       {commented(route("b", "C", "X")), route("a", "q"), route("b", "q", "y")},
       {{"c", "x"}},
       {commented(route("b", "C", "X")), route("a", "q")}},
      {"a blank channel is skipped",
       Json::array(),
       {{" ", "x"}, {"tg", " acc "}},
       {route("b", "tg", " acc ")}},
  };
  for (const auto& c : cases) {
    // The roster has a and z but not b, so every case saves a new agent.
    Json document = {{"agents", {{"list", {{{"id", "a"}}, {{"id", "z"}}}}}},
                     {"bindings", c.bindings}};
    ASSERT_TRUE(put_agent(document, agent("b", c.claimed))) << c.name;
    EXPECT_EQ(document["bindings"], c.expected) << c.name;
  }
}

TEST_F(AgentSaveRules, a_list_roster_keeps_exactly_one_default) {
  struct Case {
    std::string name;
    std::string roster;
    std::string saved;
    bool is_default;
    std::vector<std::string> defaults;
  };
  // Falling back to main happens when the saved agent gives up the flag and nobody else has it. In
  // the third case b makes no claim, so the first marked entry, a, keeps the flag and c loses it.
  const Case cases[] = {
      {"the saved default replaces the former",
       R"([{"id":"main"},{"id":"a","default":true}])",
       "b",
       true,
       {"b"}},
      {"the default saved unmarked hands it to main",
       R"([{"id":"a","default":true},{"id":"main","default":false}])",
       "a",
       false,
       {"main"}},
      {"two marked: the first stays",
       R"([{"id":"main"},{"id":"a","default":true},
         {"id":"c","default":true}])",
       "b",
       false,
       {"a"}},
      {"main saved unmarked stays the default",
       R"([{"id":"main","default":true}])",
       "main",
       false,
       {"main"}},
  };
  for (const auto& c : cases) {
    Json document = {{"agents", {{"list", Json::parse(c.roster)}}}};
    auto record = agent(c.saved);
    // Set for each case, as the flag on the record is what asks for or gives up the default role.
    record.is_default = c.is_default;
    ASSERT_TRUE(put_agent(document, record)) << c.name;
    EXPECT_EQ(defaults_of(document), c.defaults) << c.name;
  }
}

TEST_F(AgentSaveRules, the_keyed_roster_stays_keyed_and_names_its_default_as_the_release_does) {
  // The default a is named in three places, heartbeat and talk having a further key each, and
  // there is no ownership yet. The save has to move all three names together.
  auto document = Json::parse(R"({"agents":{
      "entries":{"main":{"workspace":"/ws/main"},"a":{"workspace":"/ws/a"}},
      "defaults":{"systemAgent":{"agentId":"a"},"heartbeat":{"agentId":"a","every":"1h"}}},
    "talk":{"agentId":"a","voice":"v"}})");
  auto record = agent("b");
  record.is_default = true;
  ASSERT_EQ(put_agent(document, record), true);
  const Json& agents = document["agents"];
  EXPECT_FALSE(agents.contains("list"));
  // The entry has neither an id nor a default flag, though the record was saved as the default.
  EXPECT_EQ(agents["entries"]["b"],
            Json({{"identity", {{"name", "b 名"}, {"emoji", "🤖"}}}, {"workspace", "/ws/b"}}));
  EXPECT_EQ(agents["defaults"]["systemAgent"], Json({{"agentId", "b"}}));
  // Just the agent's name is replaced; every, like voice in talk below, must survive.
  EXPECT_EQ(agents["defaults"]["heartbeat"], Json({{"agentId", "b"}, {"every", "1h"}}));
  EXPECT_EQ(document["talk"], Json({{"agentId", "b"}, {"voice", "v"}}));
  EXPECT_EQ(agents["ownership"], "explicit");
  auto listed = list_agents(document);
  // Read back through list_agents, so the three names are also shown to add up to one default
  // agent.
  EXPECT_EQ(std::ranges::count_if(listed, &AgentConfig::is_default), 1);

  // Saved unmarked, the default goes back to main; saved again, it is no new agent.
  record.is_default = false;
  // The same id is now in the entries, so the result is false. Giving up the role sends it to
  // main, not back to a, which held it before b.
  ASSERT_EQ(put_agent(document, record), false);
  EXPECT_EQ(document["agents"]["defaults"]["systemAgent"]["agentId"], "main");
  EXPECT_EQ(document["talk"]["agentId"], "main");
}

TEST_F(AgentSaveRules, a_keyed_roster_without_main_or_owner_gets_both) {
  struct Case {
    std::string document;
    // The expected heartbeat under defaults; null stands for none at all.
    Json heartbeat;
  };
  const Case cases[] = {
      // No heartbeat anywhere: the default agent owns it.
      {R"({"agents":{"entries":{"a":{}}}})", {{"agentId", "main"}}},
      // A shared block without an owner enrols every agent: left alone.
      {R"({"agents":{"entries":{"a":{}},"defaults":{"heartbeat":{"every":"1h"}}}})",
       {{"every", "1h"}}},
      // An agent's own heartbeat: no shared owner is added.
      {R"({"agents":{"entries":{"a":{"heartbeat":{}}},"defaults":{"systemAgent":{"agentId":"gone"}}}})",
       nullptr},
  };
  for (const auto& c : cases) {
    auto document = Json::parse(c.document);
    // Called directly, without an agent to save, so the changes checked here come from completing
    // the roster alone.
    ASSERT_TRUE(ensure_agents_list(document)) << c.document;
    const Json& agents = document["agents"];
    EXPECT_TRUE(agents["entries"].contains("main")) << c.document;
    EXPECT_FALSE(agents["entries"]["main"].contains("id")) << c.document;
    EXPECT_FALSE(agents.contains("list")) << c.document;
    // Holds for the third case too: its system agent is gone, an id that is not in the entries, so
    // main takes over.
    EXPECT_EQ(agents["defaults"]["systemAgent"]["agentId"], "main") << c.document;
    // value() gives the null Json when the key is absent, and so the third case can be compared in
    // the same way as the others.
    EXPECT_EQ(agents["defaults"].value("heartbeat", Json()), c.heartbeat) << c.document;
    EXPECT_EQ(document["talk"]["agentId"], "main") << c.document;
  }
}

TEST_F(AgentSaveRules, a_legacy_default_marker_of_the_keyed_roster_becomes_its_system_agent) {
  // x is marked by a flag inside its entry and no system agent is named. The new agent b does not
  // ask for the role, so x has to keep it in the new form.
  auto document = Json::parse(R"({"agents":{"entries":{"main":{},"x":{"default":true}}}})");
  ASSERT_EQ(put_agent(document, agent("b")), true);
  const Json& agents = document["agents"];
  // 2026.9.6 refuses explicit ownership next to a legacy marker.
  EXPECT_EQ(agents["ownership"], "explicit");
  // Looks for the key in each entry, including the new one, so a flag merely set to false would
  // fail as well.
  for (const auto& [id, entry] : agents["entries"].items())
    EXPECT_FALSE(entry.contains("default")) << id;
  EXPECT_EQ(agents["defaults"]["systemAgent"]["agentId"], "x");
  EXPECT_EQ(document["talk"]["agentId"], "x");
  auto listed = list_agents(document);
  auto marked = std::ranges::find_if(listed, &AgentConfig::is_default);
  // A fatal check, because the next line dereferences the iterator.
  ASSERT_NE(marked, listed.end());
  EXPECT_EQ(marked->id, "x");
  EXPECT_EQ(std::ranges::count_if(listed, &AgentConfig::is_default), 1);
}

TEST_F(AgentSaveRules, the_default_is_set_on_one_agent_of_either_roster) {
  auto list = Json::parse(R"({"agents":{"list":[{"id":"main","default":false},{"id":"a"},
      {"id":"b","default":true}]}})");
  ASSERT_TRUE(make_default_agent(list, "a"));
  // main started with false and b with true, and neither may keep the key, since defaults_of lists
  // an entry for having it.
  EXPECT_EQ(defaults_of(list), std::vector<std::string>{"a"});
  EXPECT_EQ(list["agents"]["list"][1]["default"], true);

  auto refused = make_default_agent(list, "A");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Agent A 不存在");

  // An empty document works for main alone among ids, as its entry is built in; the call creates
  // the roster and marks it.
  Json empty = Json::object();
  ASSERT_TRUE(make_default_agent(empty, "main"));
  EXPECT_EQ(defaults_of(empty), std::vector<std::string>{"main"});

  // No owner is named anywhere at first, so the system agent and the talk agent are both created
  // by this call.
  auto keyed = Json::parse(R"({"agents":{"entries":{"main":{},"a":{}}}})");
  ASSERT_TRUE(make_default_agent(keyed, "a"));
  EXPECT_EQ(keyed["agents"]["defaults"]["systemAgent"]["agentId"], "a");
  EXPECT_EQ(keyed["talk"]["agentId"], "a");
  EXPECT_FALSE(keyed["agents"].contains("list"));
}

TEST_F(AgentSaveRules, a_removed_agent_takes_its_entries_and_bindings_and_leaves_one_default) {
  // The roster holds a twice, at both sides of b, and its bindings include an ACP one with an
  // empty match. The plain string among the bindings belongs to nobody.
  auto list = Json::parse(R"({"agents":{"list":[{"id":"main"},{"id":"a","default":true},
      {"id":"b"},{"id":"a"}]},
    "bindings":[{"agentId":"a","match":{"channel":"c"}},{"agentId":"a","type":"acp","match":{}},
      {"agentId":"b","match":{"channel":"c"}},"junk"]})");
  ASSERT_TRUE(remove_agent(list, "a"));
  // Both entries of a are gone, and its flag has passed to main.
  EXPECT_EQ(list["agents"]["list"], Json::parse(R"([{"id":"main","default":true},{"id":"b"}])"));
  // Bindings go by agentId whatever their type, and the string stays where it was.
  EXPECT_EQ(list["bindings"], Json::parse(R"([{"agentId":"b","match":{"channel":"c"}},"junk"])"));

  auto keyed = Json::parse(R"({"agents":{"entries":{"main":{},"a":{},"b":{}},
      "defaults":{"systemAgent":{"agentId":"a"},"heartbeat":{"agentId":"a"}}},
    "talk":{"agentId":"a"},"bindings":[{"agentId":"a","match":{"channel":"c"}}]})");
  ASSERT_TRUE(remove_agent(keyed, "a"));
  EXPECT_EQ(keyed["agents"]["entries"], Json::parse(R"({"main":{},"b":{}})"));
  EXPECT_EQ(keyed["agents"]["defaults"]["systemAgent"]["agentId"], "main");
  // All three places that named a must change together; a name left behind would point to an agent
  // that no longer exists.
  EXPECT_EQ(keyed["agents"]["defaults"]["heartbeat"]["agentId"], "main");
  EXPECT_EQ(keyed["talk"]["agentId"], "main");
  // The last binding is removed but the array itself stays, empty.
  EXPECT_EQ(keyed["bindings"], Json::array());
  EXPECT_EQ(keyed["agents"]["ownership"], "explicit");
  ASSERT_TRUE(remove_agent(keyed, "b"));
  // With main as the single agent left, the ownership key goes again; it was there while main and
  // b shared the roster.
  EXPECT_FALSE(keyed["agents"].contains("ownership"));
  ASSERT_TRUE(put_agent(keyed, agent("b")));

  // Removing an agent that is no owner leaves the owners alone.
  ASSERT_TRUE(make_default_agent(keyed, "b"));
  // Written straight into the document, so c exists without put_agent having had a chance to touch
  // the owners.
  keyed["agents"]["entries"]["c"] = Json::object();
  ASSERT_TRUE(remove_agent(keyed, "c"));
  // b was made the default before, and removing c must not send the role back to main.
  EXPECT_EQ(keyed["agents"]["defaults"]["systemAgent"]["agentId"], "b");
}

}  // namespace
}  // namespace qm::commands::agents
