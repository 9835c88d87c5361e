// Configurations as users write them, through the channel commands without
// edits: a channel saved as the list answered it changes nothing in meaning;
// a cleared channel takes only itself and its plug-in's switch with it.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/channels/channel_clear.h"
#include "commands/channels/channel_commands.h"
#include "commands/channels/channel_save.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

// Puts each sample configuration through list, save and clear on a file in a temporary home, and
// compares parsed documents instead of text. The test parses a sample once as its reference, then
// writes the sample to disk again before each save and before the clear, so no step starts from
// the result of another. `stored` reads the file back and `meaning` drops what the configuration
// store adds. For the clear, the expected document is the reference without the channel and with
// the row's own `plugins`.
struct RoundTrip {
  const char* what;
  const char* file;     // openclaw.json as the user wrote it
  const char* cleared;  // the channel the clear takes
  // Strict JSON, unlike `file`. It replaces the whole `plugins` object of the expected document,
  // so it has to repeat the entries of the other channels too.
  const char* plugins;  // `plugins` after that clear
};

// The three rows differ in what the clear finds in `plugins`. With telegram on a list of three,
// both the id and the entry go. Slack stands alone on its list, so the id stays and the entry
// turns to `enabled: false` instead of leaving an empty list. Dingtalk has no allow list: its
// entry goes, config included, and no list is made.
const RoundTrip kRoundTrips[] = {
    {"JSON5, keys we do not model, ${ENV} tokens, a secret reference, a restricted allow list",
     R"json5(// my gateway
{
  gateway: { mode: "local", bind: "loopback" },
  channels: {
    telegram: {
      botToken: "${TELEGRAM_BOT_TOKEN}", // the default account, at the top level
      dmPolicy: "allowlist",
      allowFrom: [123456789, "987654321"],
      groups: { "-1001234567890": { requireMention: false } },
      linkPreview: false,
      customCommands: [{ command: "backup", description: "Run the backup" }],
    },
    discord: {
      enabled: false,
      token: { source: "env", provider: "default", id: "DISCORD_BOT_TOKEN" },
      accounts: { alerts: { token: "${DISCORD_ALERTS_TOKEN}", name: "Alerts" } },
      guilds: { "123456789012345678": { requireMention: true, users: ["42"] } },
    },
  },
  plugins: {
    allow: ["telegram", "discord", "openai"],
    entries: { telegram: { enabled: true }, discord: { enabled: false } },
  },
  messages: { groupChat: { historyLimit: 30 } },
})json5",
     "telegram", R"({"allow":["discord","openai"],"entries":{"discord":{"enabled":false}}})"},
    {"accounts, a channel switched off, an allow list of one channel",
     R"json5({
  channels: {
    slack: {
      enabled: true,
      mode: "socket",
      accounts: {
        work: { name: "Work", botToken: "${SLACK_WORK_BOT}", appToken: "${SLACK_WORK_APP}" },
        home: { botToken: "xoxb-1", appToken: "xapp-1", enabled: false },
      },
      defaultAccount: "work",
      channels: { C0123456789: { allow: true, requireMention: true } },
      replyToMode: "all",
    },
    feishu: {
      enabled: false,
      appId: "cli_a1b2",
      appSecret: "${FEISHU_APP_SECRET}",
      domain: "lark",
      dmPolicy: "open",
      allowFrom: ["*"],
    },
    whatsapp: { allowFrom: ["+15550001"], accounts: { personal: { authDir: "~/.openclaw/wa" } } },
  },
  plugins: { allow: ["slack"], entries: { slack: { enabled: true }, feishu: { enabled: false } } },
})json5",
     "slack",
     R"({"allow":["slack"],"entries":{"slack":{"enabled":false},"feishu":{"enabled":false}}})"},
    {"DingTalk's legacy credentials, QQ Bot, WeChat accounts with routes, the keyed roster",
     R"json5({
  agents: { entries: { main: { default: true }, ops: { name: "Ops" } } },
  bindings: [
    { agentId: "ops", match: { channel: "openclaw-weixin", accountId: "bot-a" } },
    { agentId: "main", type: "acp", match: { channel: "telegram", peer: { kind: "direct", id: "1" } } },
  ],
  channels: {
    dingtalk: { appKey: "ding1", appSecret: "${DING_SECRET}", robotCode: "r1", dmPolicy: "allowlist" },
    qqbot: { appId: "102030", clientSecret: "${QQBOT_SECRET}", markdownSupport: true },
    "openclaw-weixin": {
      accounts: { "bot-a": { name: "Ops", enabled: false } },
      defaultAccount: "bot-a",
      dmPolicy: "pairing",
    },
  },
  plugins: {
    entries: {
      dingtalk: { enabled: true, config: { streamMode: true } },
      qqbot: { enabled: false },
      "openclaw-weixin": { enabled: true },
    },
  },
})json5",
     "dingtalk", R"({"entries":{"qqbot":{"enabled":false},"openclaw-weixin":{"enabled":true}}})"},
};

// The document as OpenClaw reads it: an empty `agents.defaults`, which the
// configuration store adds on reading, says nothing.
Json meaning(Json document) {
  // Works on its own copy. Only the stored side passes through here, so a sample that itself held
  // an empty `agents.defaults` could not match.
  if (auto agents = document.find("agents"); agents != document.end() && agents->is_object()) {
    if (auto defaults = agents->find("defaults");
        defaults != agents->end() && *defaults == Json::object())
      agents->erase(defaults);
    // `agents` goes as well when the empty defaults were all it held; in the third sample it
    // stays, because `entries` is still there.
    if (agents->empty()) document.erase(agents);
  }
  return document;
}

// The file as written, comments and all: an unchanged save leaves it so.
Json stored(const std::filesystem::path& file) {
  auto read = parse_json5(test::read_text(file));
  // A fatal ASSERT cannot stand in a function that returns a value, so a file that does not parse
  // is reported here and a null document goes back, which then fails the comparison.
  EXPECT_TRUE(read) << read.error();
  return read ? *read : Json();
}

class ChannelRoundTrip : public ::testing::Test {
 protected:
  test::TempHome temp;
  test::RecordedRefreshes refresh;
};

TEST_F(ChannelRoundTrip, an_unchanged_save_changes_nothing_and_a_clear_takes_only_its_channel) {
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.what);
    auto written = parse_json5(c.file);
    ASSERT_TRUE(written) << written.error();

    temp.write(temp.config_path(), c.file);
    auto listed = get_channels_config();
    ASSERT_TRUE(listed) << listed.error();
    // The list also answers channels the sample does not hold. Saving one of those back must add
    // no entry, switch or allow list id.
    for (const auto& channel : *listed) {
      temp.write(temp.config_path(), c.file);
      auto saved = save_channel_config(channel);
      ASSERT_TRUE(saved) << channel.id << ": " << saved.error();
      EXPECT_EQ(meaning(stored(temp.config_path())), *written) << channel.id;
    }

    temp.write(temp.config_path(), c.file);
    ASSERT_TRUE(clear_channel_config(c.cleared));
    // Routes and agents stay in the expected document, so a clear that touched them would show
    // here.
    Json expected = *written;
    expected["channels"].erase(c.cleared);
    expected["plugins"] = Json::parse(c.plugins);
    EXPECT_EQ(meaning(stored(temp.config_path())), expected) << "clear " << c.cleared;
  }
}

}  // namespace
}  // namespace qm::commands::channels
