/*
 * Runs the `openclaw memory` subcommands and turns their output into records, or into failures
 * worded for the page. Status, search, promote and explain ask for JSON and share one runner,
 * which mends the configuration, runs the command, strips terminal sequences and judges the first
 * JSON value together with the exit code and the time limit. Indexing prints plain lines, so it
 * does its own run and reading. Failure text goes through one lookup that puts known plug-in
 * problems before the gateway message and the command's own words. Only status may run a second
 * time, without its deep probe.
 */
#include "commands/memory/memory_cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"

namespace qm::commands::memory {
namespace {

using std::chrono::seconds;

// Holds for one run: a status that falls back to the plain form can take two of these, 50 seconds.
constexpr seconds kStatusLimit{25};
constexpr seconds kSearchLimit{25};
constexpr seconds kIndexLimit{60};

// OpenClaw's own sentence, matched against its output and also used as the failure text, so its
// wording must stay exact.
constexpr std::string_view kSearchDisabled = "Memory search disabled.";

spdlog::logger& logger() {
  return log::get(log::kMemory);
}

// The load mends what OpenClaw would refuse in openclaw.json (and writes it
// back) before OpenClaw reads it; the document itself is not needed here.
void migrate_config_before_run() {
  // A failed load is only logged; the command still runs and reports its own trouble with the
  // file.
  if (auto loaded = config::load_openclaw_config(); !loaded)
    logger().warn("[Memory] 清理非插件型技能残留配置失败: {}", loaded.error());
}

// Adds nothing for an absent or blank id, which leaves the choice of agents to OpenClaw.
void add_agent(std::vector<std::string>& args, const std::optional<std::string>& agent_id) {
  if (!agent_id) return;
  auto id = trim(*agent_id);
  if (id.empty()) return;
  args.emplace_back("--agent");
  args.emplace_back(id);
}

// The advice for the memory plug-in's known failures, none for any other text.
std::optional<std::string> plugin_advice(std::string_view text) {
  // The checks for a named configuration key come first, since they tell the user what to change;
  // the missing subcommand, which can have several causes, is the last resort.
  if (text.contains("plugins.allow") && text.contains("excludes \"memory\""))
    return "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。";
  if (text.contains("plugins.slots.memory") && text.contains("\"none\""))
    return "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。";
  if (text.contains("plugin not found: memory"))
    return "检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 "
           "`memory-core`。";
  if (cli::says_unknown_command(text, "memory"))
    return "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory "
           "插槽被禁用，或本地仍残留旧的 "
           "`memory` 插件标识。";
  return std::nullopt;
}

// The text of a failure whose own words are `fallback`: the plug-in advice,
// the local-gateway message, else the fallback.
std::string failure_text(std::string_view text, std::string fallback) {
  if (auto advice = plugin_advice(text)) return std::move(*advice);
  if (cli::says_gateway_unreachable(text)) return cli::cli_failure_text(text);
  return fallback;
}

// What OpenClaw answers while memory search is off: search and promote an
// object with the status "disabled", the status an empty list (with the
// sentence on the error output).
bool says_search_disabled(const Json& value, std::string_view err) {
  // An empty list alone is a valid answer, so the sentence on the error output has to confirm it.
  if (value.is_array()) return value.empty() && err.contains(kSearchDisabled);
  if (!value.is_object()) return false;
  auto status = value.find("status");
  // An object that carries results or candidates counts as a real answer even when its status says
  // "disabled".
  return status != value.end() && *status == "disabled" && !value.contains("results") &&
         !value.contains("candidates");
}

// Keeps the kind of failure beside the answer, so that get_memory_status can tell a failed run,
// worth a simpler retry, from output it could not use.
struct MemoryRun {
  Result<Json> answer;
  // The run ended with a non-zero exit code, or at its limit.
  bool failed_run = false;
};

MemoryRun run_memory_once(const std::vector<std::string>& args, seconds limit) {
  migrate_config_before_run();
  auto run = cli::run_openclaw({.args = args, .limit = limit, .accept_answer_on_limit = true});
  // A command that could not be run at all leaves `failed_run` false, so it is not tried again.
  if (!run) return {fail(run.error())};
  auto out = cli::strip_ansi(run->out);
  auto err = cli::strip_ansi(run->err);
  auto both = out + "\n" + err;
  auto value = cli::first_json_value(out);
  // Comes before the exit code check: at the limit, the printed answer decides whether the run
  // counts, not how the process ended.
  if (run->timed_out) {
    // 2026.9 may print its whole answer and then not exit.
    if (value && !cli::failure_message_of(*value) && !says_search_disabled(*value, err))
      return {std::move(*value)};
    return {fail(run->timeout_text()), true};
  }
  bool failed = run->exit_code != 0;
  if (value) {
    // The error output is added only to recognise known problems; if none is found, the message
    // from the JSON is shown alone.
    if (auto message = cli::failure_message_of(*value))
      return {fail(failure_text(*message + "\n" + err, *message)), failed};
    if (says_search_disabled(*value, err)) return {fail(std::string(kSearchDisabled)), failed};
    // A value without a failure message is still not trusted after a non-zero exit; it falls
    // through to the failure below.
    if (!failed) return {std::move(*value)};
  }
  if (failed) return {fail(failure_text(both, run->failure_text())), true};
  // The command exited with zero but printed no JSON value. This is a failure for the caller, yet
  // not a failed run, so the status is not retried.
  return {fail(failure_text(both, cli::cli_failure_text(both)))};
}

// The advice for "Memory search disabled.", from the configuration as it is.
std::string search_disabled_advice() {
  // The general advice, given when the configuration cannot be loaded or shows no specific cause.
  constexpr std::string_view kGeneral =
      "Memory 搜索当前已禁用。请先检查 `openclaw memory status`，确认 `memorySearch.enabled` "
      "已开启，并补齐可用的 memory provider / API Key。";
  auto document = config::load_openclaw_config();
  if (!document) return std::string(kGeneral);
  // 2026.5 keeps the switch in agents.defaults.memorySearch, 2026.9 in memory.search.
  for (std::string_view key : {"agents.defaults.memorySearch.enabled", "memory.search.enabled"}) {
    // Turns the dotted key into a JSON pointer, "memory.search.enabled" into
    // "/memory/search/enabled"; the dotted form is kept for the message.
    std::string pointer = "/" + std::string(key);
    std::ranges::replace(pointer, '.', '/');
    auto at = Json::json_pointer(pointer);
    // Only an explicit `false` counts: a missing switch says nothing about why search is off.
    if (document->contains(at) && document->at(at) == false)
      return fmt::format(
          "Memory 搜索当前已禁用：`{}` 现在是 "
          "`false`。这和聊天主模型、服务是否启动是两回事；请先把 "
          "Memory Search 开关打开，再重建索引。",
          key);
  }
  std::string primary;
  if (auto at = Json::json_pointer("/agents/defaults/model/primary");
      document->contains(at) && document->at(at).is_string())
    primary = trim(document->at(at).get_ref<const std::string&>());
  // The provider is the part before the first slash: "a/b/c" gives "a". Without a slash, `find`
  // answers npos and the whole text is taken as the provider.
  auto provider = std::string(trim(std::string_view(primary).substr(0, primary.find('/'))));
  if (!provider.empty()) {
    // Stays null when a level on the way to `models.providers.<provider>.apiKey` is missing, which
    // is then reported like a blank key. Each level is checked before it is indexed, because `[]`
    // on a const Json must not be given an absent key.
    const Json* key = nullptr;
    if (auto providers = document->find("models"); providers != document->end() &&
                                                   providers->is_object() &&
                                                   providers->contains("providers")) {
      const Json& all = (*providers)["providers"];
      if (all.is_object() && all.contains(provider) && all[provider].is_object() &&
          all[provider].contains("apiKey"))
        key = &all[provider]["apiKey"];
    }
    if (!key || !key->is_string() || trim(key->get_ref<const std::string&>()).empty())
      return fmt::format(
          "Memory 搜索当前仍不可用：默认主模型是 `{}`，但 `models.providers.{}.apiKey` "
          "为空。若你不是走独立 env / secret 注入，请先补齐这个 provider 的 API Key。",
          primary, provider);
  }
  return std::string(kGeneral);
}

// The status lists one entry per agent; the page counts an object answered
// alone as the one entry and passes over anything but objects.
Result<std::vector<MemoryAgentStatus>> status_entries(Result<Json> answer) {
  // A failed answer passes through with its text unchanged; an answer of any other JSON type gives
  // an empty list, not a failure.
  if (!answer) return fail(std::move(answer).error());
  std::vector<MemoryAgentStatus> entries;
  if (answer->is_object()) entries.push_back(read_open_record<MemoryAgentStatus>(*answer));
  if (answer->is_array())
    for (const auto& entry : *answer)
      if (entry.is_object()) entries.push_back(read_open_record<MemoryAgentStatus>(entry));
  return entries;
}

}  // namespace

Result<Json> run_memory_cli(const std::vector<std::string>& args, std::chrono::seconds limit) {
  return run_memory_once(args, limit).answer;
}

// Writes the shortest digits that read back as the same double, without an exponent: 1e-7 becomes
// "0.0000001". The longest finite double needs fewer than 350 characters in this form, so 512 are
// enough.
std::string score_text(double score) {
  std::array<char, 512> text{};
  auto [end, error] =
      std::to_chars(text.data(), text.data() + text.size(), score, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", score);
  // `to_chars` writes no terminating zero, so the length comes from `end`.
  return std::string(text.data(), end);
}

// Removes one trailing ellipsis, in either spelling, and the blanks around it: "abc ..." becomes
// "abc". A selector that is only an ellipsis becomes empty, which explain_memory_promotion
// refuses.
std::string cut_selector(std::string_view selector) {
  auto text = trim(selector);
  for (std::string_view suffix : {"...", "…"}) {
    if (text.ends_with(suffix)) {
      text = trim(text.substr(0, text.size() - suffix.size()));
      break;
    }
  }
  return std::string(text);
}

Result<std::vector<MemoryAgentStatus>> get_memory_status(const MemoryStatusArgs& request) {
  logger().info("[Memory] 获取状态...");
  // The deep probe is on unless the page turns it off; indexing and fixing have to be asked for.
  bool deep = request.deep.value_or(true);
  std::vector<std::string> args = {"memory", "status", "--json"};
  if (deep) args.emplace_back("--deep");
  if (request.auto_index.value_or(false)) args.emplace_back("--index");
  if (request.fix.value_or(false)) args.emplace_back("--fix");
  add_agent(args, request.agent_id);
  auto run = run_memory_once(args, kStatusLimit);
  // Returns the first outcome if it is an answer, if there was no deep probe to drop, or if the
  // run itself did not fail.
  if (run.answer || !deep || !run.failed_run) return status_entries(std::move(run.answer));
  // The deep probe needs a working embedding provider: without a key 2026.9
  // fails at once, and 2026.5 may wait past the limit for one. The plain
  // status still tells the page what it shows.
  std::erase(args, std::string("--deep"));
  // `--index`, `--fix` and the agent stay in the arguments, so the second run repeats those
  // requests.
  return status_entries(run_memory_cli(args, kStatusLimit));
}

Result<MemorySearchResults> search_memory(const MemorySearchArgs& request) {
  auto query = trim(request.query);
  if (query.empty()) return fail("搜索内容不能为空");
  logger().info("[Memory] 搜索记忆: {}", query);
  std::vector<std::string> args = {"memory", "search", "--query", std::string(query), "--json"};
  add_agent(args, request.agent_id);
  // Zero counts as not given and leaves the number to OpenClaw; a minimum score of zero, in
  // contrast, is passed on.
  if (request.max_results && *request.max_results != 0) {
    args.emplace_back("--max-results");
    args.push_back(std::to_string(*request.max_results));
  }
  if (request.min_score) {
    args.emplace_back("--min-score");
    args.push_back(score_text(*request.min_score));
  }
  return read_open_record<MemorySearchResults>(run_memory_cli(args, kSearchLimit));
}

Result<MemoryPromotionPreview> promote_memory(const MemoryPromoteArgs& request) {
  logger().info("[Memory] 预览/执行记忆提升...");
  std::vector<std::string> args = {"memory", "promote", "--json"};
  // Without `--apply` the command is asked for a preview only, so an absent flag must never add
  // it.
  if (request.apply.value_or(false)) args.emplace_back("--apply");
  if (request.include_promoted.value_or(false)) args.emplace_back("--include-promoted");
  add_agent(args, request.agent_id);
  if (request.limit && *request.limit != 0) {
    args.emplace_back("--limit");
    args.push_back(std::to_string(*request.limit));
  }
  if (request.min_score) {
    args.emplace_back("--min-score");
    args.push_back(score_text(*request.min_score));
  }
  return read_open_record<MemoryPromotionPreview>(
      run_memory_cli(args, cli::openclaw_limits().memory_promote));
}

Result<MemoryPromotionExplanation> explain_memory_promotion(const MemoryExplainArgs& request) {
  auto selector = cut_selector(request.selector);
  if (selector.empty()) return fail("候选选择器不能为空");
  logger().info("[Memory] 解释提升候选: {}", selector);
  std::vector<std::string> args = {"memory", "promote-explain", "--json"};
  if (request.include_promoted.value_or(false)) args.emplace_back("--include-promoted");
  add_agent(args, request.agent_id);
  // The selector is page text: after "--" it is never read as an option.
  args.emplace_back("--");
  // Has to stay the last argument: an option added after "--" would be read as plain text.
  args.push_back(std::move(selector));
  return read_open_record<MemoryPromotionExplanation>(
      run_memory_cli(args, cli::openclaw_limits().memory_explain));
}

Result<IndexMemoryResult> index_memory(std::optional<std::string> agent_id,
                                       std::optional<bool> force) {
  logger().info("[Memory] 执行索引...");
  IndexMemoryResult result{.force = force.value_or(false)};
  std::vector<std::string> args = {"memory", "index"};
  if (result.force) args.emplace_back("--force");
  add_agent(args, agent_id);
  // The shared JSON runner, which does this for the other commands, is not used here, so the
  // configuration has to be mended explicitly before the run.
  migrate_config_before_run();
  auto run = QM_TRY(cli::run_openclaw({.args = args, .limit = kIndexLimit}));
  auto out = cli::strip_ansi(run.out);
  auto err = cli::strip_ansi(run.err);
  auto both = out + "\n" + err;
  if (run.exit_code != 0) {
    // Even without `--json` a failure may come as a JSON object; its message then replaces the
    // general failure text.
    auto message = cli::failure_object_message(out);
    auto own_words = message ? *message : run.failure_text();
    return fail(failure_text(message ? *message + "\n" + err : both, own_words));
  }
  // A line printed again (both streams say it) is shown once.
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  // `insert` copies the line into the set, so moving it afterwards is sound. Lines keep the order
  // of their first appearance: "A", "B", "B" gives "A", "B".
  for (auto& line : cli::cli_payload_lines(cli::replace_escaped_line_feeds(both)))
    if (seen.insert(line).second) lines.push_back(std::move(line));
  if (lines.empty()) {
    result.message = "命令执行完成。";
  } else if (lines.size() == 1 && lines.front() == kSearchDisabled) {
    result.message = search_disabled_advice();
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) result.message += '\n';
      result.message += lines[i];
    }
  }
  return result;
}

}  // namespace qm::commands::memory
