// The channel save and clear judged by the real OpenClaw: the release accepts
// the file, lists the saved channel, and still loads the AI provider plug-ins
// (an allow list made by the save would have switched them off); a file as a
// user writes it saved without edits keeps its meaning and its plug-ins, and a
// clear switches off only the cleared channel's plug-in. A channels section
// kept in included files is saved into the deepest file that holds the
// change, as 2026.9's own `config set` writes it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/json.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

// The document without what the configuration store adds, which is no
// channel command's doing: an empty `agents.defaults`, which says nothing,
// and on 2026.5 `plugins.bundledDiscovery` "compat" beside a restricted allow
// list, which keeps the bundled plug-ins found (a save that changes the file
// carries it).
Json meaning(Json document) {
  if (auto plugins = document.find("plugins"); plugins != document.end() && plugins->is_object())
    if (plugins->value("bundledDiscovery", Json()) == "compat") plugins->erase("bundledDiscovery");
  if (auto agents = document.find("agents"); agents != document.end() && agents->is_object()) {
    if (auto defaults = agents->find("defaults");
        defaults != agents->end() && *defaults == Json::object())
      agents->erase(defaults);
    if (agents->empty()) document.erase(agents);
  }
  return document;
}

class RealChannels : public test::RealGatewayFixture {
 protected:
  // A hand-written file around the fixture's gateway: JSON5 with comments,
  // keys the manager does not model, ${ENV} tokens, a channel switched off,
  // a top-level token beside accounts and an allow list of a few plug-ins.
  std::string hand_written(const std::string& plugins) {
    for (const char* name : {"TELEGRAM_BOT_TOKEN", "DISCORD_BOT_TOKEN", "DISCORD_ALERTS_TOKEN",
                             "SLACK_BOT_TOKEN", "SLACK_APP_TOKEN"})
      temp_->env.set(name, std::string("itest-") + name);
    return R"(// my gateway
{
  gateway: { mode: "local", port: )" +
           std::to_string(port_) + R"(, bind: "loopback",
             auth: { mode: "token", token: ")" +
           token_ + R"(" } },
  channels: {
    telegram: {
      botToken: "${TELEGRAM_BOT_TOKEN}", // the default account
      dmPolicy: "allowlist",
      allowFrom: [123456789, "987654321"],
      groups: { "-1001234567890": { requireMention: false } },
      linkPreview: false,
      customCommands: [{ command: "backup", description: "Run the backup" }],
    },
    discord: {
      enabled: false,
      token: "${DISCORD_BOT_TOKEN}",
      accounts: { alerts: { token: "${DISCORD_ALERTS_TOKEN}", name: "Alerts" } },
      guilds: { "123456789012345678": { requireMention: true, users: ["42"] } },
    },
    slack: {
      mode: "socket",
      accounts: { work: { botToken: "${SLACK_BOT_TOKEN}", appToken: "${SLACK_APP_TOKEN}" } },
      defaultAccount: "work",
      replyToMode: "all",
    },
  },
  plugins: )" +
           plugins +
           R"(,
  messages: { groupChat: { historyLimit: 30 } },
}
)";
  }

  static std::set<std::string> enabled_plugins() {
    auto enabled = test::unhurried(test::enabled_openclaw_plugins);
    EXPECT_TRUE(enabled.has_value()) << enabled.error();
    return enabled.value_or(std::set<std::string>{});
  }

  // Clears telegram from the hand-written file with `plugins`: the release
  // accepts the file and loads what it loaded before but telegram.
  void clear_telegram_and_compare(const char* plugins) {
    temp_->write(temp_->config_path(), hand_written(plugins));
    auto before = enabled_plugins();
    ASSERT_TRUE(before.contains("telegram"));
    auto cleared = test::run_test_host(
        {test::host_request(1, "clear_channel_config", {{"channelId", "telegram"}})})[1];
    EXPECT_EQ(cleared.value("value", Json()), "telegram 配置已清空") << cleared.dump(2);
    expect_valid_file();
    before.erase("telegram");
    EXPECT_EQ(enabled_plugins(), before);
  }

  // `openclaw.json` after the command, and the release's verdict on it.
  void expect_valid_file() {
    EXPECT_EQ(test::openclaw_config_verdict(), "valid") << test::read_text(temp_->config_path());
  }
};

constexpr const char* kFewPlugins = R"({
    allow: ["telegram", "discord", "slack", "openai"],
    entries: { telegram: { enabled: true }, discord: { enabled: false } },
  })";

Json channel(const std::string& id, Json config) {
  return {{"channel",
           {{"id", id}, {"channel_type", id}, {"enabled", true}, {"config", std::move(config)}}}};
}

TEST_F(RealChannels, a_saved_telegram_is_accepted_listed_and_leaves_the_provider_plugins_on) {
  auto run = [](const std::string& cmd, Json args) {
    return test::run_test_host({test::host_request(1, cmd, std::move(args))})[1];
  };
  EXPECT_EQ(run("save_channel_config", channel("telegram", {{"botToken", "123456:ABCDEF"}}))
                .value("value", Json()),
            "telegram 配置已保存");
  // QQ Bot comes by a plug-in that is not installed here: its entry keeps the
  // release from refusing the channel.
  EXPECT_EQ(run("save_channel_config", channel("qqbot", {{"appId", "1"}})).value("value", Json()),
            "qqbot 配置已保存");
  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["channels"]["telegram"]["accounts"]["default"]["botToken"], "123456:ABCDEF")
      << file.dump(2);
  EXPECT_FALSE(file["plugins"].contains("allow")) << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);

  auto listed = commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"channels", "list", "--json"}, .limit = std::chrono::seconds(240)}));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  Json telegram;
  if (listed->is_object() && listed->value("chat", Json()).is_object())
    telegram = (*listed)["chat"].value("telegram", Json());
  EXPECT_EQ(telegram["accounts"], Json::parse(R"(["default"])")) << listed->dump(2);

  auto enabled = test::enabled_openclaw_plugins();
  ASSERT_TRUE(enabled.has_value()) << enabled.error();
  for (const char* provider : {"openai", "anthropic", "ollama", "telegram"})
    EXPECT_TRUE(enabled->contains(provider)) << provider;

  EXPECT_EQ(run("clear_channel_config", {{"channelId", "qqbot"}}).value("value", Json()),
            "qqbot 配置已清空");
  file = test::read_json(temp_->config_path());
  EXPECT_FALSE(file["channels"].contains("qqbot")) << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);

  // Channels kept in a file of their own that keeps Telegram in another: the
  // save goes into the deepest file that holds it, as 2026.9's `config set`
  // writes it, and the release accepts every file. A change to the channels
  // file itself would flatten the Telegram file into it: refused, as the
  // release refuses it.
  auto telegram_file = temp_->write(temp_->state / "telegram.json5",
                                    "// the bot\n" + file["channels"]["telegram"].dump(2));
  file["channels"]["telegram"] = {{"$include", "./telegram.json5"}};
  auto included =
      temp_->write(temp_->state / "channels.json5", "// mine\n" + file["channels"].dump(2));
  file["channels"] = {{"$include", "./channels.json5"}};
  auto root = temp_->write(temp_->config_path(), file.dump(2));
  const auto root_text = test::read_text(root);
  const auto included_text = test::read_text(included);
  EXPECT_EQ(run("save_channel_config",
                channel("telegram",
                        Json::parse(R"({"accounts":{"default":{"botToken":"654321:FEDCBA"}}})")))
                .value("value", Json()),
            "telegram 配置已保存");
  EXPECT_EQ(test::read_text(root), root_text);
  EXPECT_EQ(test::read_text(included), included_text);
  EXPECT_EQ(test::read_json(telegram_file)["accounts"]["default"]["botToken"], "654321:FEDCBA");
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << test::read_text(telegram_file);
  auto discord = run("save_channel_config", channel("discord", {{"token", "d"}}));
  EXPECT_NE(discord.value("error", std::string()).find("展开写入 openclaw.json"), std::string::npos)
      << discord.dump(2);
  EXPECT_EQ(test::read_text(included), included_text);
  if (test::real_openclaw_version() == "2026.9.6") {
    auto set = commands::cli::run_openclaw(
        {.args = {"config", "set", "channels.telegram.accounts.default.botToken", "654321:ZYXWVU"},
         .limit = std::chrono::seconds(240)});
    ASSERT_TRUE(set && set->succeeded()) << (set ? set->out + set->err : set.error());
    EXPECT_EQ(test::read_json(telegram_file)["accounts"]["default"]["botToken"], "654321:ZYXWVU");
    EXPECT_EQ(test::read_text(included), included_text);
    EXPECT_EQ(test::read_text(root), root_text);
  }
}

TEST_F(RealChannels, every_channel_saved_as_listed_keeps_a_hand_written_file_and_its_plugins) {
  auto file = hand_written(kFewPlugins);
  temp_->write(temp_->config_path(), file);
  auto written = parse_json5(file);
  ASSERT_TRUE(written) << written.error();
  auto before = enabled_plugins();
  ASSERT_TRUE(before.contains("telegram"));

  auto listed = test::run_test_host({test::host_request(1, "get_channels_config")})[1];
  ASSERT_TRUE(listed.value("value", Json()).is_array()) << listed.dump(2);
  std::vector<Json> saves;
  for (const auto& record : listed["value"])
    saves.push_back(test::host_request(static_cast<int>(saves.size()) + 1, "save_channel_config",
                                       {{"channel", record}}));
  ASSERT_EQ(saves.size(), 9);
  auto answers = test::run_test_host(saves);
  for (const auto& [id, answer] : answers)
    EXPECT_TRUE(answer.value("value", Json()).is_string()) << answer.dump(2);

  // Unchanged, the file keeps its comments: read it as OpenClaw does.
  auto saved = parse_json5(test::read_text(temp_->config_path()));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(meaning(*saved), *written);
  expect_valid_file();
  EXPECT_EQ(enabled_plugins(), before);
}

TEST_F(RealChannels, a_change_to_a_channel_switched_off_switches_it_and_its_plugin_on) {
  temp_->write(temp_->config_path(), hand_written(kFewPlugins));
  auto before = enabled_plugins();
  auto saved = test::run_test_host({test::host_request(
      1, "save_channel_config",
      channel(
          "discord",
          Json::parse(
              R"({"accounts":{"alerts":{"token":"${DISCORD_ALERTS_TOKEN}","name":"Alerts on call"}}})")))})
      [1];
  EXPECT_EQ(saved.value("value", Json()), "discord 配置已保存") << saved.dump(2);
  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["channels"]["discord"]["enabled"], true) << file.dump(2);
  EXPECT_EQ(file["plugins"]["entries"]["discord"], Json::parse(R"({"enabled":true})"));
  expect_valid_file();
  // The release lays out no Discord plug-in here; what it loaded still loads.
  EXPECT_EQ(enabled_plugins(), before);
}

TEST_F(RealChannels, a_credential_of_the_wrong_shape_is_refused_and_secret_references_saved) {
  temp_->write(temp_->config_path(), hand_written(kFewPlugins));
  const auto file = test::read_text(temp_->config_path());
  auto save = [](const std::string& id, const char* config) {
    return test::run_test_host(
        {test::host_request(1, "save_channel_config", channel(id, Json::parse(config)))})[1];
  };
  const bool store = commands::config::release_number(test::real_openclaw_version()) >=
                     commands::config::ReleaseNumber{2026, 9, 6};
  struct Refused {
    const char* id;
    const char* config;
    std::string error;
  };
  std::vector<Refused> refused = {
      {"discord", R"({"token":{"x":1}})",
       "discord 配置无效: token 必须是文本或密钥引用（只含 source、provider、id 三项）"},
      {"slack", R"({"accounts":{"work":{"botToken":{"source":"env","provider":"default"}}}})",
       "slack 配置无效: accounts.work.botToken 必须是文本或密钥引用（只含 source、provider、id "
       "三项）"},
  };
  // A reference to the release's own secret store, from 2026.9.6 on.
  if (!store)
    refused.push_back({"discord", R"({"token":{"source":"store","provider":"default","id":"T"}})",
                       "discord 配置无效: token.source 必须是 env、file 或 exec"});
  for (const auto& c : refused) {
    SCOPED_TRACE(c.config);
    auto answer = save(c.id, c.config);
    EXPECT_EQ(answer.value("error", Json()), c.error) << answer.dump(2);
    EXPECT_EQ(test::read_text(temp_->config_path()), file);
  }

  std::string references = R"({"source":"env","provider":"default","id":"DISCORD_BOT_TOKEN"})";
  if (store) references = R"({"source":"store","provider":"default","id":"DISCORD_BOT_TOKEN"})";
  auto saved = test::run_test_host(
      {test::host_request(
           1, "save_channel_config",
           channel("discord", Json::parse(R"({"token":)" + references +
                                          R"(,"accounts":{"alerts":{"token":{"source":"exec",
                "provider":"vault","id":"discord/alerts:token"}}}})"))),
       test::host_request(2, "save_channel_config",
                          channel("slack", Json::parse(R"({"accounts":{"work":{
                "botToken":{"source":"file","provider":"keys","id":"/slack/bot~1token"},
                "appToken":{"source":"env","provider":"default","id":"SLACK_APP_TOKEN"}}}})")))});
  EXPECT_EQ(saved[1].value("value", Json()), "discord 配置已保存") << saved[1].dump(2);
  EXPECT_EQ(saved[2].value("value", Json()), "slack 配置已保存") << saved[2].dump(2);
  auto written = test::read_json(temp_->config_path());
  EXPECT_EQ(written["channels"]["discord"]["accounts"]["alerts"]["token"]["source"], "exec")
      << written.dump(2);
  expect_valid_file();
}

TEST_F(RealChannels, a_clear_switches_off_only_the_cleared_channels_plugin) {
  clear_telegram_and_compare(kFewPlugins);
}

TEST_F(RealChannels, a_clear_never_empties_an_allow_list_that_named_only_the_channel) {
  // Emptied, the list would let every plug-in load.
  clear_telegram_and_compare(
      R"({ allow: ["telegram"], entries: { telegram: { enabled: true } } })");
}

}  // namespace
}  // namespace qm
