// The in-process schema check against the real release's own verdict
// (`openclaw config validate --json`) on configurations as users write them.
#include <set>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/release/release_schema.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"

namespace qm {
namespace {

class RealSchemaCheck : public test::RealGatewayFixture {};

enum class Verdicts {
  kAgree,
  // The release refuses for a reason its schema does not show (a rule
  // between fields) or where the check is lenient (a plug-in's section): the
  // check must let the file through.
  kReleaseRefusesBeyondTheCheck,
  // The release moves a legacy form into the current one before it
  // validates, so it accepts a file its schema refuses: the check's refusal
  // is no verdict on its own.
  kReleaseMigratesFirst,
};

struct Case {
  const char* name;
  const char* file;
  Verdicts verdicts = Verdicts::kAgree;
  // The only release the verdicts differ on; null for both.
  const char* only_on = nullptr;
};

const Case kCases[] = {
    {"channels", R"(// Channels as a user writes them.
{
  channels: {
    telegram: {
      enabled: true, botToken: "${TELEGRAM_BOT_TOKEN}", dmPolicy: "pairing",
      allowFrom: ["123456789"], groups: { "*": { requireMention: true } },
    },
    discord: {
      enabled: false, token: "${DISCORD_BOT_TOKEN}", dm: { enabled: true },
      guilds: { "123456789012345678": { requireMention: true, channels: { general: { requireMention: false } } } },
    },
    feishu: { enabled: true, appId: "cli_a1b2c3", appSecret: "${FEISHU_APP_SECRET}", domain: "feishu" },
  },
})"},
    {"providers", R"({
  models: {
    mode: "merge",
    providers: {
      moonshot: {
        baseUrl: "https://api.moonshot.cn/v1", apiKey: "${MOONSHOT_API_KEY}", api: "openai-completions",
        models: [{ id: "kimi-k2-0905-preview", name: "Kimi K2", reasoning: false, input: ["text"],
                   cost: { input: 0.6, output: 2.5, cacheRead: 0.15, cacheWrite: 0 },
                   contextWindow: 262144, maxTokens: 32768 }],
      },
      ollama: { baseUrl: "http://127.0.0.1:11434/v1", api: "openai-completions",
                models: [{ id: "qwen3:8b", name: "Qwen3 8B" }] },
    },
  },
  agents: {
    defaults: {
      model: { primary: "moonshot/kimi-k2-0905-preview", fallbacks: ["ollama/qwen3:8b"] },
      models: { "moonshot/kimi-k2-0905-preview": { alias: "kimi" } },
      workspace: "~/.openclaw/workspace",
    },
  },
})"},
    // The listed roster is 2026.5's form; 2026.9 moves it into `entries`.
    {"agents as a list", R"({
  agents: {
    defaults: { workspace: "~/.openclaw/workspace", thinkingDefault: "low" },
    list: [
      { id: "main", default: true, identity: { name: "Main", emoji: "🦞" } },
      { id: "coder", name: "Coder", workspace: "~/.openclaw/workspace-coder",
        model: "anthropic/claude-sonnet-4-5", tools: { profile: "coding" } },
    ],
  },
  bindings: [{ agentId: "coder", match: { channel: "telegram", accountId: "default" } }],
})",
     Verdicts::kReleaseMigratesFirst, "2026.9.6"},
    // 2026.9's keyed roster, which 2026.5 does not know.
    {"agents as keyed entries", R"({
  agents: {
    defaults: { workspace: "~/.openclaw/workspace", thinkingDefault: "low" },
    entries: {
      main: { default: true, identity: { name: "Main", emoji: "🦞" } },
      coder: { name: "Coder", workspace: "~/.openclaw/workspace-coder",
               model: "anthropic/claude-sonnet-4-5", tools: { profile: "coding" } },
    },
  },
})"},
    {"plug-ins", R"({
  plugins: {
    allow: ["telegram", "memory-core", "openai"],
    entries: {
      telegram: { enabled: true },
      "memory-core": { enabled: true, config: {} },
      "some-community-plugin": { enabled: false, config: { anything: [1, 2, 3] } },
    },
    slots: { memory: "memory-core" },
  },
})"},
    {"gateway and tools", R"({
  gateway: { mode: "local", port: 18790, bind: "loopback",
             auth: { mode: "token", token: "${OPENCLAW_GATEWAY_TOKEN}" } },
  tools: { profile: "coding", allow: ["exec", "process", "read", "write"], exec: { security: "allowlist" } },
  session: { dmScope: "per-channel-peer" },
  logging: { level: "info" },
  env: { vars: { MOONSHOT_API_KEY: "sk-test" } },
})"},
    {"an unknown key at the top", R"({ gateway: { mode: "local" }, bogus: true })"},
    {"an unknown key below", R"({ agents: { defaults: { workspace: "~/w", colour: "red" } } })"},
    {"a value outside an enumeration", R"({ tools: { profile: "everything" } })"},
    {"a port as text", R"({ gateway: { mode: "local", port: "18790" } })"},
    {"a bot token as a number", R"({ channels: { discord: { enabled: true, token: 12345 } } })"},
    {"a gateway token as a number",
     R"({ gateway: { mode: "local", auth: { mode: "token", token: 12345 } } })"},
    {"a model without its id", R"({ models: { providers: { moonshot: {
      baseUrl: "https://api.moonshot.cn/v1", api: "openai-completions", models: [{ name: "Kimi" }] } } } })"},
    // 2026.5 has no `tools.exec.mode`; 2026.9 has it with its own values.
    {"an execution mode", R"({ tools: { exec: { mode: "sandbox" } } })"},
    {"an unknown key of a channel",
     R"({ channels: { telegram: { botToken: "1:a", colour: "red" } } })",
     Verdicts::kReleaseRefusesBeyondTheCheck},
    {"Tailscale serving a gateway bound to the LAN",
     R"({ gateway: { mode: "local", bind: "lan", tailscale: { mode: "serve" } } })",
     Verdicts::kReleaseRefusesBeyondTheCheck},
};

// `config validate --json` exits 1 on a file it refuses, with its verdict on
// the standard output all the same.
Result<Json> release_verdict() {
  auto run = QM_TRY(commands::cli::run_openclaw(
      {.args = {"config", "validate", "--json"}, .limit = std::chrono::seconds(120)}));
  auto verdict = commands::cli::whole_or_first_object(run.out);
  if (!verdict || !verdict->is_object() || !verdict->contains("valid"))
    return fail("config validate --json: " + run.out + run.err);
  return *verdict;
}

std::set<std::string> paths_of(const Json& issues) {
  std::set<std::string> paths;
  for (const auto& issue : issues) paths.insert(issue.value("path", ""));
  return paths;
}

TEST_F(RealSchemaCheck, the_check_agrees_with_the_release_on_files_as_users_write_them) {
  const auto release = test::real_openclaw_version();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto document = parse_json5(c.file);
    ASSERT_TRUE(document.has_value()) << document.error();
    temp_->write(temp_->config_path(), c.file);

    auto verdict = test::unhurried(release_verdict);
    ASSERT_TRUE(verdict.has_value()) << verdict.error();
    bool accepted = verdict->value("valid", false);

    auto issues = commands::config::openclaw_config_issues(*document);
    ASSERT_TRUE(issues.has_value()) << "no schema from " << release;
    std::set<std::string> ours;
    for (const auto& issue : *issues) ours.insert(issue.path);
    auto explained = fmt::format("release: {}\ncheck: {}", verdict->dump(), fmt::join(ours, ", "));

    auto verdicts = c.only_on && release != c.only_on ? Verdicts::kAgree : c.verdicts;
    switch (verdicts) {
      case Verdicts::kAgree:
        EXPECT_EQ(issues->empty(), accepted) << explained;
        if (!accepted) {
          EXPECT_EQ(ours, paths_of(verdict->value("issues", Json::array()))) << explained;
        }
        break;
      case Verdicts::kReleaseRefusesBeyondTheCheck:
        EXPECT_FALSE(accepted) << explained;
        EXPECT_TRUE(issues->empty()) << explained;
        break;
      case Verdicts::kReleaseMigratesFirst:
        EXPECT_TRUE(accepted) << explained;
        EXPECT_FALSE(issues->empty()) << explained;
        break;
    }
  }
}

}  // namespace
}  // namespace qm
