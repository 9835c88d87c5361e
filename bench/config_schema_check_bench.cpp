// The cost a save pays to check its document against the installed release's
// schema (aim: well under 0.5 s), on a rich configuration as users write it:
//   - the schema in memory (every save after the first);
//   - cold: the schema read back from the cache file and parsed (the first
//     save after the manager starts), the patterns already compiled;
//   - the first check of a process, once, patterns compiled as they come.
// Lays out a temporary HOME on the real OpenClaw (QUENLOW_TEST_OPENCLAW_VERSION,
// else 2026.5.7), learns its schema once, measures.
//
//   QUENLOW_TEST_OPENCLAW_VERSION=2026.9.6 ./build/bench/config_schema_check_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "app/logging_setup.h"
#include "base/json.h"
#include "base/json_schema.h"
#include "commands/config/release/release_schema.h"
#include "platform/files.h"
#include "support/real_openclaw.h"
#include "utils/shell/locations.h"

namespace {

namespace config = qm::commands::config;

// Builds the document as one JSON5 text, with comments, unquoted keys and trailing commas, then
// swaps the word ROSTER for the agents in the shape the installed release accepts. Both shapes
// must leave text that parses, because the result is dereferenced directly.
qm::Json rich_configuration() {
  bool keyed_roster = qm::test::real_openclaw_version() >= "2026.9";
  auto text = std::string(R"({
  // Channels, providers, agents, plug-ins, gateway and tools, as users keep them.
  channels: {
    telegram: { enabled: true, botToken: "${TELEGRAM_BOT_TOKEN}", dmPolicy: "pairing",
                allowFrom: ["123456789"], groups: { "*": { requireMention: true } } },
    discord: { enabled: false, token: "${DISCORD_BOT_TOKEN}", dm: { enabled: true },
               guilds: { "123456789012345678": { requireMention: true } } },
    feishu: { enabled: true, appId: "cli_a1b2c3", appSecret: "${FEISHU_APP_SECRET}", domain: "feishu" },
  },
  models: { mode: "merge", providers: {
    moonshot: { baseUrl: "https://api.moonshot.cn/v1", apiKey: "${MOONSHOT_API_KEY}", api: "openai-completions",
      models: [{ id: "kimi-k2-0905-preview", name: "Kimi K2", input: ["text"],
                 cost: { input: 0.6, output: 2.5, cacheRead: 0.15, cacheWrite: 0 },
                 contextWindow: 262144, maxTokens: 32768 },
               { id: "kimi-k2-turbo-preview", name: "Kimi K2 Turbo", input: ["text"] }] },
    deepseek: { baseUrl: "https://api.deepseek.com/v1", apiKey: { source: "env", provider: "default", id: "DEEPSEEK_API_KEY" },
      api: "openai-completions", models: [{ id: "deepseek-chat", name: "DeepSeek V3" }] },
    ollama: { baseUrl: "http://127.0.0.1:11434/v1", api: "openai-completions",
      models: [{ id: "qwen3:8b", name: "Qwen3 8B" }] } } },
  agents: {
    defaults: { workspace: "~/.openclaw/workspace", thinkingDefault: "low",
      model: { primary: "moonshot/kimi-k2-0905-preview", fallbacks: ["ollama/qwen3:8b"] },
      models: { "moonshot/kimi-k2-0905-preview": { alias: "kimi" } } },
    ROSTER
  },
  bindings: [{ agentId: "coder", match: { channel: "telegram", accountId: "default" } }],
  plugins: { allow: ["telegram", "discord", "feishu", "memory-core", "openai"],
    entries: { telegram: { enabled: true }, "memory-core": { enabled: true, config: {} } },
    slots: { memory: "memory-core" } },
  gateway: { mode: "local", port: 18790, bind: "loopback",
             auth: { mode: "token", token: "${OPENCLAW_GATEWAY_TOKEN}" } },
  tools: { profile: "coding", allow: ["exec", "process", "read", "write"], exec: { security: "allowlist" } },
  session: { dmScope: "per-channel-peer" },
  logging: { level: "info" },
  env: { vars: { MOONSHOT_API_KEY: "sk-test" } },
})");
  // Both shapes describe the same two agents, main and coder, so the figures of different releases
  // stay comparable. Release 2026.9.6 takes the entries form, an object keyed by agent id;
  // 2026.5.7 takes the list form, an array whose items carry their id.
  const char* roster =
      keyed_roster
          ? R"(entries: { main: { default: true, identity: { name: "Main", emoji: "🦞" } },
                         coder: { name: "Coder", model: "anthropic/claude-sonnet-4-5", tools: { profile: "coding" } } },)"
          : R"(list: [{ id: "main", default: true, identity: { name: "Main", emoji: "🦞" } },
                     { id: "coder", name: "Coder", model: "anthropic/claude-sonnet-4-5", tools: { profile: "coding" } }],)";
  // The 6 is the length of the placeholder. Only the first occurrence is replaced, so the word
  // must not appear earlier in the text; if it were gone altogether, find would return npos and
  // replace would throw.
  text.replace(text.find("ROSTER"), 6, roster);
  return *qm::parse_json5(text);
}

// Parsed on the first call and shared afterwards. Since main calls this before the benchmarks run,
// their loops time no parsing of the configuration.
const qm::Json& rich() {
  static const qm::Json document = rich_configuration();
  return document;
}

// One set of options for main's first check and both benchmarks, so that all the figures come from
// the same kind of check.
const qm::SchemaCheckOptions& options() {
  static const qm::SchemaCheckOptions value{.types_only = config::plugin_schema_sections()};
  return value;
}

// The rich configuration is one the release accepts; an issue means the
// figures would time a different path.
std::string refusal(const std::vector<qm::SchemaIssue>& issues) {
  // Needs at least one issue, as front() on an empty vector is undefined; both callers test for
  // that first. Only the first issue is reported here, while main prints the whole list.
  return issues.front().path + ": " + issues.front().message;
}

// The schema is fetched once, ahead of the loop, so an iteration times the check alone. It can be
// dereferenced without a test because main returns before the benchmarks when there is no schema.
void BM_check_schema_in_memory(benchmark::State& state) {
  auto schema = config::openclaw_config_schema();
  for (auto _ : state) {
    auto issues = qm::schema_issues(*schema, rich(), options());
    // An issue marks the run as failed, with the issue as its message, so a time for a refused
    // document is not taken for a valid figure.
    if (!issues.empty()) state.SkipWithError(refusal(issues).c_str());
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(BM_check_schema_in_memory)->Unit(benchmark::kMicrosecond);

// Each iteration reads the file, parses it and checks the document, so all three steps are in the
// figure. The file has to be in the cache folder already: main fetches the schema under the same
// temporary HOME before any benchmark starts.
void BM_check_schema_read_from_cache_file(benchmark::State& state) {
  auto file = qm::shell::cache_dir() / "openclaw-config-schema.json";
  for (auto _ : state) {
    auto text = qm::platform::read_whole_file(file);
    auto stored = qm::parse_json(*text);
    // The stored document wraps the schema under its "schema" key, so the check gets that member
    // and not the whole file.
    auto issues = qm::schema_issues((*stored)["schema"], rich(), options());
    if (!issues.empty()) state.SkipWithError(refusal(issues).c_str());
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(BM_check_schema_read_from_cache_file)->Unit(benchmark::kMillisecond);

}  // namespace

// The order matters: the temporary HOME comes first, then the schema is learned, then the first
// check is timed, and only then do the benchmarks run. Had a benchmark run earlier, the patterns
// would already be compiled and the first check would no longer be a first one.
int main(int argc, char** argv) {
  auto install = qm::test::real_openclaw_install();
  if (!qm::test::real_openclaw_present(install)) {
    std::fprintf(stderr, "no OpenClaw at %s; run tests/integration/setup-openclaw.sh\n",
                 install.c_str());
    return 1;
  }
  // Lives until main returns, so the benchmarks still find the home that the schema was learned
  // in.
  qm::test::TempHome temp;
  qm::test::use_real_openclaw(temp, install);
  ::setenv("QUENLOW_LOG", "warn", 1);
  // Comes after QUENLOW_LOG is set, since the logging setup takes its settings from the
  // environment.
  qm::app::init_logging_from_environment();

  auto started = std::chrono::steady_clock::now();
  auto schema = config::openclaw_config_schema();
  auto learned = std::chrono::steady_clock::now();
  // Without a schema there is nothing to measure, and the lines below as well as the in-memory
  // benchmark dereference it.
  if (!schema) {
    std::fprintf(stderr, "OpenClaw %s printed no schema\n",
                 qm::test::real_openclaw_version().c_str());
    return 1;
  }
  // Run exactly once and timed by hand, because a benchmark loop would repeat it and average the
  // first check away.
  auto first = qm::schema_issues(*schema, rich(), options());
  auto checked = std::chrono::steady_clock::now();
  using Ms = std::chrono::duration<double, std::milli>;
  std::printf(
      "OpenClaw %s: schema learned in %.0f ms (version, `config schema`, slimming); "
      "first check of the process %.2f ms, %zu issues\n",
      qm::test::real_openclaw_version().c_str(), Ms(learned - started).count(),
      Ms(checked - learned).count(), first.size());
  // Issues are listed but do not stop the program; the benchmarks then run into the same ones and
  // report themselves as failed.
  for (const auto& issue : first)
    std::printf("  %s: %s\n", issue.path.c_str(), issue.message.c_str());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
