#include "commands/config/release/release_schema.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "base/log.h"
#include "commands/config/release/cache_file.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/release/unanswered_checks.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

std::filesystem::path cache_file() {
  return shell::cache_dir() / "openclaw-config-schema.json";
}

Result<Json> learn_schema() {
  ReleaseCheckRun check;
  auto limit = cli::openclaw_limits().config_schema;
  auto run = cli::run_openclaw(
      {.args = {"config", "schema"}, .limit = limit, .accept_answer_on_limit = true});
  if (run && run->timed_out)
    check.ran_out(limit);
  else if (run)
    check.answered();
  // Warnings may stand before the document.
  auto schema = QM_TRY(cli::json_answer(run));
  if (!schema.is_object() || !schema.contains("properties"))
    return fail("openclaw config schema 的输出不是配置结构");
  return slim_json_schema(schema);
}

// The releases' schemas hold some 40,000 values nested 27 deep, their longest
// pattern 256 characters. A cached one far beyond that was not written by the
// manager, and would cost every check (a pattern of thousands of groups, a
// walk of millions of values).
constexpr std::size_t kCachedSchemaValues = 400'000;
constexpr std::size_t kCachedSchemaDepth = 64;
constexpr std::size_t kCachedPatternBytes = 4096;

bool within_cache_bounds(const Json& schema) {
  std::size_t values = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&schema, 1}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (++values > kCachedSchemaValues || depth > kCachedSchemaDepth) return false;
    if (value->is_object()) {
      for (const auto& [key, below] : value->items()) {
        if (key == "pattern" && below.is_string() &&
            below.get_ref<const std::string&>().size() > kCachedPatternBytes)
          return false;
        if (key == "patternProperties" && below.is_object())
          for (const auto& [pattern, ignored] : below.items())
            if (pattern.size() > kCachedPatternBytes) return false;
        pending.emplace_back(&below, depth + 1);
      }
    } else if (value->is_array()) {
      for (const auto& below : *value) pending.emplace_back(&below, depth + 1);
    }
  }
  return true;
}

std::optional<Json> cached_schema(const std::filesystem::path& file, const std::string& version) {
  auto parsed = read_cache_file(file, kCachedSchemaLimitBytes);
  if (!parsed || parsed->value("version", "") != version) return std::nullopt;
  auto schema = parsed->find("schema");
  if (schema == parsed->end() || !schema->is_object() || !within_cache_bounds(*schema))
    return std::nullopt;
  return std::move(*schema);
}

struct KnownSchema {
  std::string version;
  // The cache folder follows HOME; another HOME is another manager.
  std::filesystem::path file;
  // None: the release could not give it. It is not asked again for a while
  // (kSchemaRetryAfter): a release that hangs on something in its state
  // folder would cost every save its whole time limit, once for the check and
  // once for the key tree; one that merely ran out of time on a busy machine
  // is asked again later.
  std::shared_ptr<const Json> schema;
  // Read back from the cache folder, where anything may have been put.
  bool from_cache = false;
  std::chrono::steady_clock::time_point failed_at{};
};

constexpr std::chrono::minutes kSchemaRetryAfter{10};

std::mutex& known_schema_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<KnownSchema>& known_schema() {
  static std::optional<KnownSchema> known;
  return known;
}

std::shared_ptr<const Json> schema_for(const std::string& version) {
  auto file = cache_file();
  std::lock_guard lock(known_schema_mutex());
  auto& known = known_schema();
  auto now = std::chrono::steady_clock::now();
  if (known && known->version == version && known->file == file &&
      (known->schema || now - known->failed_at < kSchemaRetryAfter))
    return known->schema;
  auto schema = cached_schema(file, version);
  bool from_cache = schema.has_value();
  // A release that let a check run out is not waited for (unanswered_checks.h).
  if (!schema && unanswered_release()) return nullptr;
  if (!schema) {
    auto& logger = log::get(log::kConfig);
    auto learned = learn_schema();
    if (!learned) {
      logger.warn("[配置] 读取 OpenClaw 配置结构失败，{} 分钟内不再询问: {}",
                  kSchemaRetryAfter.count(), learned.error());
      known = KnownSchema{version, file, nullptr, false, now};
      return nullptr;
    }
    schema = std::move(*learned);
    auto written = write_cache_file(file, Json{{"version", version}, {"schema", *schema}});
    if (!written) logger.warn("[配置] 保存 OpenClaw 配置结构缓存失败: {}", written.error());
  }
  known = KnownSchema{version, file, std::make_shared<const Json>(std::move(*schema)), from_cache};
  return known->schema;
}

// The steps a check of `document` may take. The releases' own schemas enter
// one or two nodes per value (a rich configuration of 135 values: 180 steps,
// 0.2 ms, on 2026.5.7 and 2026.9.6 alike); a planted one that doubles its work
// at each level reaches the bound in a fraction of a second.
std::size_t check_steps_for(const Json& document) {
  constexpr std::size_t kBaseSteps = 100'000;
  constexpr std::size_t kStepsPerValue = 100;
  std::size_t values = 0;
  std::vector<const Json*> pending{&document};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    ++values;
    if (value->is_structured())
      for (const auto& below : *value) pending.push_back(&below);
  }
  return kBaseSteps + kStepsPerValue * values;
}

}  // namespace

std::shared_ptr<const Json> relearn_costly_schema(const std::shared_ptr<const Json>& costly) {
  {
    std::lock_guard lock(known_schema_mutex());
    auto& known = known_schema();
    // A schema the release printed to this process is what it is.
    if (!known || known->schema != costly || !known->from_cache) return nullptr;
    log::get(log::kConfig).warn("[配置] 缓存的 OpenClaw 配置结构检查代价过高，重新读取");
    std::error_code ignored;
    std::filesystem::remove(known->file, ignored);
    known.reset();
  }
  return openclaw_config_schema();
}

const std::vector<SchemaSection>& plugin_schema_sections() {
  static const std::vector<SchemaSection> sections = {{"channels", "*"},
                                                      {"plugins", "entries", "*", "config"}};
  return sections;
}

std::shared_ptr<const Json> openclaw_config_schema() {
  auto version = installed_openclaw_version();
  if (!version) return nullptr;
  return schema_for(*version);
}

std::optional<std::vector<ConfigIssue>> openclaw_config_issues(const Json& document) {
  auto schema = openclaw_config_schema();
  if (!schema) return std::nullopt;
  SchemaCheckOptions options{.types_only = plugin_schema_sections()};
  auto steps = check_steps_for(document);
  auto issues = schema_issues_within(*schema, document, steps, options);
  if (!issues) {
    schema = relearn_costly_schema(schema);
    if (!schema) return std::nullopt;
    issues = schema_issues_within(*schema, document, steps, options);
    if (!issues) return std::nullopt;
  }
  std::vector<ConfigIssue> found;
  found.reserve(issues->size());
  for (auto& issue : *issues) found.push_back({std::move(issue.path), std::move(issue.message)});
  return found;
}

}  // namespace qm::commands::config
