#include "commands/config/store/config_release_check.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/openclaw_release.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::config {
namespace {

// `openclaw config validate` starts Node and loads the release: seconds, and
// more on a busy machine.
constexpr std::chrono::seconds kValidateLimit{60};

// openclaw.json as the release reads it, without the manager's migrations;
// none when it is missing, unreadable or too large to read.
std::optional<Json> stored_document() {
  auto file = shell::openclaw_config_path();
  if (!platform::path_exists(file)) return std::nullopt;
  auto text = read_openclaw_config_text();
  if (!text || !*text) return std::nullopt;
  auto read = read_json5(**text);
  if (!read) return std::nullopt;
  return std::move(read->value);
}

std::vector<ConfigIssue> issues_in_answer(const Json& answer) {
  std::vector<ConfigIssue> issues;
  if (auto listed = answer.find("issues"); listed != answer.end() && listed->is_array())
    for (const auto& issue : *listed)
      if (issue.is_object())
        issues.push_back({issue.value("path", ""), issue.value("message", "")});
  if (issues.empty()) issues.push_back({"", "OpenClaw 不接受该配置"});
  return issues;
}

// The release's own verdict on `document`, written beside openclaw.json (so
// that paths and includes relative to it read the same) under a name of its
// own: its issues, empty when it accepts it; none when it could not say.
std::optional<std::vector<ConfigIssue>> ask_release(const Json& document) {
  static std::atomic<unsigned> staged_count{0};
  auto file = shell::openclaw_config_path();
  auto staged =
      file.parent_path() / fmt::format(".openclaw.check-{}-{}.json", ::getpid(), ++staged_count);
  if (!platform::write_file_creating_parent(staged, to_pretty_json_text(document),
                                            platform::FileSecrecy::kSecret))
    return std::nullopt;
  struct Remove {
    std::filesystem::path file;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } remove{staged};
  auto run = cli::run_openclaw({.args = {"config", "validate", "--json"},
                                .limit = kValidateLimit,
                                .environment = {{"OPENCLAW_CONFIG_PATH", staged.string()}}});
  if (!run) return std::nullopt;
  auto answer = cli::whole_or_first_object(run->out);
  if (!answer || !answer->is_object() || !answer->contains("valid")) return std::nullopt;
  if (answer->value("valid", false)) return std::vector<ConfigIssue>{};
  return issues_in_answer(*answer);
}

// ask_release, remembered for the last document asked: the page asks again
// on every page change while a file stays refused.
std::optional<std::vector<ConfigIssue>> release_verdict(const Json& document) {
  static std::mutex mutex;
  static std::optional<std::pair<std::string, std::vector<ConfigIssue>>> last;
  auto key = installed_openclaw_version().value_or("") + "\n" + to_json_text(document);
  {
    std::lock_guard lock(mutex);
    if (last && last->first == key) return last->second;
  }
  auto verdict = ask_release(document);
  if (verdict) {
    std::lock_guard lock(mutex);
    last.emplace(std::move(key), *verdict);
  }
  return verdict;
}

// The issues the release itself confirms. Its printed schema is stricter than
// the release: it rewrites older forms (`agents.list` on releases that keep
// `agents.entries`, and many more) before it judges a file. The fast check
// stands alone only where it finds nothing.
std::optional<std::vector<ConfigIssue>> confirmed_issues(const Json& document) {
  auto issues = openclaw_config_issues(document);
  if (!issues || issues->empty()) return issues;
  return release_verdict(document);
}

}  // namespace

std::string config_issues_text(const std::vector<ConfigIssue>& issues) {
  std::string text;
  for (const auto& issue : issues) {
    if (!text.empty()) text += "；";
    text += issue.path.empty() ? issue.message : issue.path + ": " + issue.message;
  }
  return text;
}

std::optional<std::vector<ConfigIssue>> stored_config_issues() {
  auto document = stored_document();
  if (!document) return std::nullopt;
  return confirmed_issues(*document);
}

Result<ConfigIssues> get_config_issues() {
  ConfigIssues answer;
  auto issues = stored_config_issues();
  if (!issues) return answer;
  answer.checked = true;
  answer.release = installed_openclaw_version();
  answer.issues = std::move(*issues);
  return answer;
}

Status check_config_write(const Json& next) {
  auto issues = openclaw_config_issues(next);
  if (!issues || issues->empty()) return ok();
  std::vector<ConfigIssue> known;
  if (auto stored = stored_document())
    if (auto found = openclaw_config_issues(*stored)) known = std::move(*found);
  bool new_issue = std::ranges::any_of(*issues, [&](const ConfigIssue& issue) {
    return std::ranges::find(known, issue) == known.end();
  });
  if (!new_issue) return ok();
  // Only the release's own word refuses a save.
  auto confirmed = release_verdict(next);
  if (!confirmed || confirmed->empty()) return ok();
  log::get(log::kConfig)
      .warn("[配置] OpenClaw 不接受修改后的配置: {}", config_issues_text(*confirmed));
  return fail("OpenClaw 不接受修改后的配置，未保存: {}", config_issues_text(*confirmed));
}

}  // namespace qm::commands::config
