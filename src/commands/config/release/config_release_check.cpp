#include "commands/config/release/config_release_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "base/events.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/release/release_judged.h"
#include "commands/config/release/unanswered_checks.h"
#include "commands/config/store/config_document.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/fresh_file.h"
#include "platform/private_folder.h"
#include "utils/shell/env_file.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::config {
namespace {

using EnvPairs = std::map<std::string, std::string>;

// The variables the gateway's start sets over the env file's pairs: they
// name this installation, whatever the file says.
bool set_by_the_launch(const std::string& name) {
  static const std::set<std::string, std::less<>> kLaunch = {
      "PATH", "OPENCLAW_CONFIG_PATH", "OPENCLAW_STATE_DIR", "OPENCLAW_NO_RESPAWN",
      std::string(shell::kManagedInstallVariable)};
  return kLaunch.contains(name);
}

// Of one answer the issues kept, and of each its path and message: a file
// with a section of thousands of wrong entries is refused with one issue
// each, and the banner and a refused save quote what is kept. Both sides of
// a comparison of verdicts are kept alike, so an issue known before is still
// known.
constexpr std::size_t kKeptIssues = 100;
constexpr std::size_t kKeptIssueBytes = 1024;

// The last of the issues kept when the release gave more than kKeptIssues:
// how many were left out.
ConfigIssue unlisted_issue(std::size_t unlisted) {
  return {"", fmt::format("另有 {} 项问题未列出", unlisted)};
}

// How many issues `unlisted_issue` counts at the end of `issues`; 0 without it.
std::size_t unlisted_in(const std::vector<ConfigIssue>& issues) {
  if (issues.size() <= kKeptIssues) return 0;
  constexpr std::string_view kCount = "另有 ";
  std::string_view text = issues.back().message;
  std::size_t unlisted = 0;
  if (text.starts_with(kCount))
    std::from_chars(text.data() + kCount.size(), text.data() + text.size(), unlisted);
  return unlisted;
}

// A member of the release's answer as text: a release that writes something
// else there is quoted, never trusted to be a string.
std::string answer_text_of(const Json& issue, const char* key) {
  auto found = issue.find(key);
  if (found == issue.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : to_json_text(*found);
}

std::vector<ConfigIssue> issues_in_answer(const Json& answer) {
  std::vector<ConfigIssue> issues;
  std::size_t unlisted = 0;
  if (auto listed = answer.find("issues"); listed != answer.end() && listed->is_array())
    for (const auto& issue : *listed) {
      if (!issue.is_object()) continue;
      if (issues.size() == kKeptIssues) {
        ++unlisted;
        continue;
      }
      // Shown in the banner and in a refused save's words: a control
      // character there would act, or pass for a line of the manager's own.
      issues.push_back(
          {clipped_text(escaped_controls(answer_text_of(issue, "path")), kKeptIssueBytes),
           clipped_text(escaped_controls(answer_text_of(issue, "message")), kKeptIssueBytes)});
    }
  if (unlisted > 0) issues.push_back(unlisted_issue(unlisted));
  if (issues.empty()) issues.push_back({"", "OpenClaw 不接受该配置"});
  return issues;
}

// What the release said of a document: its issues, empty when it accepts
// it; none when it could not say, and then why (`unsaid`). A save it was to
// judge goes on without its word only where it printed no answer at all:
// where its copy could not be made or its answer could not be read whole,
// `refusal` holds the refused save's words. `ran_out`: its check ran to the
// limit, now or within the pause of unanswered_checks.h.
struct Verdict {
  std::optional<std::vector<ConfigIssue>> issues;
  std::string unsaid;
  std::string refusal;
  bool ran_out = false;
};

Verdict unsaid_verdict(std::string why, bool refuses_save) {
  auto refusal = refuses_save ? fmt::format("{}，未保存", why) : std::string();
  return {.issues = std::nullopt, .unsaid = std::move(why), .refusal = std::move(refusal)};
}

Verdict ran_out_verdict(std::string why) {
  auto verdict = unsaid_verdict(std::move(why), false);
  verdict.ran_out = true;
  return verdict;
}

Verdict copy_not_made(std::string_view cause) {
  return {.issues = std::nullopt,
          .unsaid = fmt::format("无法创建配置校验副本: {}", cause),
          .refusal = fmt::format("无法创建配置校验副本，未保存: {}", cause)};
}

// OpenClaw closes its own state folder to others whenever it saves into it, so
// a folder made by hand under a group-writable umask does not stay open; the
// check's copy may lie there once the manager does the same. The folder of an
// openclaw.json elsewhere stays as the user made it, as the release leaves it.
Status close_state_folder(const std::filesystem::path& folder) {
  auto state = shell::openclaw_state_dir().lexically_normal();
  if (!state.has_filename() && state.has_relative_path()) state = state.parent_path();
  if (folder.lexically_normal() != state) return ok();
  if (QM_TRY(platform::close_folder_to_others(folder)))
    log::get(log::kConfig)
        .info("[配置] 状态目录 {} 曾可被其他用户写入，已改为仅当前用户可访问 (700)",
              folder.string());
  return ok();
}

// The release's own verdict on `document`, written beside openclaw.json (so
// that paths and includes relative to it read the same) as a fresh file: the
// copy holds every token, and at a name known beforehand a link planted there
// would carry it to the link's target.
Verdict ask_release(const Json& document, const EnvPairs& pairs) {
  auto folder = shell::openclaw_config_path().parent_path();
  if (auto made =
          platform::create_parent_folders(folder / "openclaw.json", platform::FileSecrecy::kSecret);
      !made)
    return copy_not_made(made.error());
  if (auto closed = close_state_folder(folder); !closed) return copy_not_made(closed.error());
  auto staged = platform::FreshFile::create(folder, kReleaseCheckCopyStem, kReleaseCheckCopySuffix,
                                            to_pretty_json_text(document));
  if (!staged) return copy_not_made(staged.error());
  // The gateway gets the env file's pairs, and `${NAME}` takes its value
  // from them before the release judges a model the name stands for.
  std::vector<std::pair<std::string, std::string>> environment;
  for (const auto& [name, value] : pairs)
    if (!set_by_the_launch(name)) environment.emplace_back(name, value);
  environment.emplace_back("OPENCLAW_CONFIG_PATH", staged->path().string());
  ReleaseCheckRun check;
  auto limit = cli::openclaw_limits().config_validate;
  auto run = cli::run_openclaw({.args = {"config", "validate", "--json"},
                                .limit = limit,
                                .accept_answer_on_limit = true,
                                .environment = std::move(environment)});
  // The run's own words are not quoted: they go to the log, and a failed
  // validation may echo the copy's values.
  if (!run) return unsaid_verdict("OpenClaw 未给出校验结果", false);
  if (run->timed_out) {
    check.ran_out(limit);
    return ran_out_verdict(fmt::format("OpenClaw 未在 {} 秒内给出校验结果", limit.count()));
  }
  check.answered();
  // Of a cut answer only its ends are at hand: its start may pass for a
  // verdict it is not, and an issue in the middle would go unseen.
  if (run->out_dropped > 0)
    return unsaid_verdict(
        fmt::format("OpenClaw 的校验结果超过 {} 字节，无法完整读取", cli::kKeptAnswerBytes), true);
  auto answer = cli::whole_or_first_object(run->out);
  if (!answer || !answer->is_object() || !answer->contains("valid"))
    return unsaid_verdict("OpenClaw 未给出可读的校验结果", false);
  if (answer->value("valid", false)) return {.issues = std::vector<ConfigIssue>{}};
  return {.issues = issues_in_answer(*answer)};
}

// ask_release, remembered for the last few documents asked: the page asks
// again on every page change, a save asks for the document it writes and the
// step after it for the same one as the file, and a refused save for the
// file as it stands too.
struct Verdicts {
  std::mutex mutex;
  std::deque<std::pair<std::string, std::vector<ConfigIssue>>> remembered;
};

Verdicts& verdicts() {
  static Verdicts verdicts;
  return verdicts;
}

std::string verdict_key(const Json& document, const EnvPairs& pairs) {
  auto key = installed_openclaw_version().value_or("") + "\n" + to_json_text(document);
  for (const auto& [name, value] : pairs) key += fmt::format("\n{}={}", name, value);
  return key;
}

std::string verdict_key(const Json& document) {
  return verdict_key(document, shell::load_env_file());
}

std::optional<std::vector<ConfigIssue>> remembered_verdict(const std::string& key) {
  auto& known = verdicts();
  std::lock_guard lock(known.mutex);
  for (const auto& [document, issues] : known.remembered)
    if (document == key) return issues;
  return std::nullopt;
}

// Whether the page is told that a save waits for the release: a save's
// check is, the banner's is not (no button waits on it).
enum class Announce { kSave, kQuiet };

void remember_verdict(std::string key, std::vector<ConfigIssue> issues) {
  constexpr std::size_t kRemembered = 4;
  auto& known = verdicts();
  std::lock_guard lock(known.mutex);
  known.remembered.emplace_front(std::move(key), std::move(issues));
  if (known.remembered.size() > kRemembered) known.remembered.pop_back();
}

Verdict release_verdict(const Json& document, Announce announce,
                        const EnvPairs& pairs = shell::load_env_file()) {
  auto key = verdict_key(document, pairs);
  if (auto remembered = remembered_verdict(key)) return {.issues = std::move(remembered)};
  if (auto pause = unanswered_release()) return ran_out_verdict(unanswered_release_text(*pause));
  if (announce == Announce::kSave) emit_event(kConfigCheckingEvent, Json::object());
  auto verdict = ask_release(document, pairs);
  if (verdict.issues) remember_verdict(std::move(key), *verdict.issues);
  return verdict;
}

// The issues the release itself confirms. Its printed schema is stricter than
// the release in places (it rewrites older forms, `agents.list` on releases
// that keep `agents.entries` and many more, before it judges a file) and
// blind in others (plug-in sections, rules between fields). The fast check
// stands alone only where it finds nothing and sees everything, or where
// `known_clean` says that the release would find nothing either; that clean
// verdict is remembered like the release's own, so that the next save, made
// over this document, knows it accepted.
// Without the schema the release alone judges, all of the document (what
// the schema would have judged too), unless `ask_without_schema` says no; a
// program that does not name its release judges only where a release must.
Verdict confirmed_issues(const Json& document, Announce announce,
                         const std::function<bool()>& known_clean = nullptr,
                         bool ask_without_schema = true) {
  auto issues = openclaw_config_issues(document);
  if (!issues) {
    if (!ask_without_schema ||
        (!installed_openclaw_version() && !release_must_judge(nullptr, document)))
      return {.issues = std::nullopt};
    auto verdict = release_verdict(document, announce);
    if (!verdict.issues) log::get(log::kConfig).warn("[配置] {}", verdict.unsaid);
    return verdict;
  }
  if (issues->empty() &&
      (!release_must_judge(nullptr, document) || (known_clean && known_clean()))) {
    remember_verdict(verdict_key(document), {});
    return {.issues = std::move(issues)};
  }
  auto verdict = release_verdict(document, announce);
  if (!verdict.issues) log::get(log::kConfig).warn("[配置] {}", verdict.unsaid);
  // A release that printed no answer leaves the fast check's word where it
  // found nothing; a copy not made, an answer not read whole or a release not
  // waited for leaves no word (the save and the banner say why).
  if (!verdict.issues && issues->empty() && verdict.refusal.empty() && !verdict.ran_out)
    return {.issues = issues};
  return verdict;
}

Verdict stored_verdict() {
  auto document = read_config_as_openclaw_reads();
  if (!document) return {};
  return confirmed_issues(*document, Announce::kQuiet);
}

}  // namespace

void remove_leftover_release_check_copies() {
  // Longer than any validation lasts: a copy this old is no check that runs.
  const auto older_than_any_check = 10 * cli::openclaw_limits().config_validate;
  auto folder = shell::openclaw_config_path().parent_path();
  auto removed = platform::remove_leftover_fresh_files(
      folder, kReleaseCheckCopyStem, kReleaseCheckCopySuffix, older_than_any_check);
  if (removed > 0) log::get(log::kConfig).info("[配置] 已删除 {} 个遗留的配置校验副本", removed);
}

std::string config_issues_text(const std::vector<ConfigIssue>& issues) {
  std::string text;
  for (const auto& issue : issues) {
    if (!text.empty()) text += "；";
    text += issue.path.empty() ? issue.message : issue.path + ": " + issue.message;
  }
  return clipped_text(text);
}

std::optional<std::vector<ConfigIssue>> saved_config_issues(const std::optional<Json>& replaced,
                                                            bool written) {
  auto saved = read_config_as_openclaw_reads();
  if (!saved) return std::nullopt;
  if (auto remembered = remembered_verdict(verdict_key(*saved))) return remembered;
  // A save that reached what only the release judges asked it already; one
  // that did not leaves those sections as the release last judged them.
  auto known_clean = [&] {
    if (!replaced || release_must_judge(&*replaced, *saved)) return false;
    auto before = remembered_verdict(verdict_key(*replaced));
    return before && before->empty();
  };
  // Without the schema the check before the write asked the release of the
  // file as written: a release that did not answer then is not waited for
  // twice. A change of the env file alone was not asked about yet.
  return confirmed_issues(*saved, Announce::kSave, known_clean, !written).issues;
}

Result<ConfigIssues> get_config_issues() {
  ConfigIssues answer;
  auto verdict = stored_verdict();
  auto& issues = verdict.issues;
  if (!issues) {
    if (!verdict.unsaid.empty()) answer.unchecked = std::move(verdict.unsaid);
    return answer;
  }
  answer.checked = true;
  answer.release = installed_openclaw_version();
  // The banner counts what it does not list: the left-out ones by number.
  answer.unlisted = unlisted_in(*issues);
  if (answer.unlisted > 0) issues->pop_back();
  answer.issues = std::move(*issues);
  return answer;
}

namespace {

// The release's word on `next` against `stored` (the file as it stands),
// each judged with `pairs` for the env file (`stored_pairs` for the file as
// it stands): refused only for an issue the file as it stands does not have.
Status judged_by_release(const Json& next, const std::optional<Json>& stored, const EnvPairs& pairs,
                         const EnvPairs& stored_pairs) {
  // Only the release's own word refuses a save; a save that it was to judge
  // and that it could not be asked about is not made.
  auto asked = release_verdict(next, Announce::kSave, pairs);
  if (!asked.refusal.empty()) return fail(asked.refusal);
  const auto& confirmed = asked.issues;
  if (!confirmed || confirmed->empty()) return ok();
  // The user may be mending a file the release already refuses.
  if (stored) {
    auto asked_before = release_verdict(*stored, Announce::kSave, stored_pairs);
    if (!asked_before.refusal.empty()) return fail(asked_before.refusal);
    const auto& before = asked_before.issues;
    if (before && std::ranges::all_of(*confirmed, [&](const ConfigIssue& issue) {
          return std::ranges::find(*before, issue) != before->end();
        }))
      return ok();
  }
  log::get(log::kConfig)
      .warn("[配置] OpenClaw 不接受修改后的配置: {}", config_issues_text(*confirmed));
  return fail("OpenClaw 不接受修改后的配置，未保存: {}", config_issues_text(*confirmed));
}

// `${NAME}` in a model reference of `document` for a name whose value differs
// between `before` and `after`.
bool names_changed_variable(const Json& document, const EnvPairs& before, const EnvPairs& after) {
  std::set<std::string> changed;
  for (const auto& [name, value] : before)
    if (auto found = after.find(name); found == after.end() || found->second != value)
      changed.insert(name);
  for (const auto& [name, value] : after)
    if (!before.contains(name)) changed.insert(name);
  return !changed.empty() && model_reference_takes(document, changed);
}

}  // namespace

Status check_config_write(const Json& next) {
  auto issues = openclaw_config_issues(next);
  auto stored = read_config_as_openclaw_reads();
  auto must_judge = [&] { return release_must_judge(stored ? &*stored : nullptr, next); };
  if (!issues) {
    // Without the schema the release's own validation judges every change
    // (a program that does not name its release, what only a release can).
    if (!installed_openclaw_version() && !must_judge()) return ok();
  } else {
    std::vector<ConfigIssue> known;
    if (stored && !issues->empty())
      if (auto found = openclaw_config_issues(*stored)) known = std::move(*found);
    bool new_issue = std::ranges::any_of(*issues, [&](const ConfigIssue& issue) {
      return std::ranges::find(known, issue) == known.end();
    });
    if (!new_issue && !must_judge()) return ok();
  }
  auto pairs = shell::load_env_file();
  return judged_by_release(next, stored, pairs, pairs);
}

Status check_env_write(const EnvPairs& pairs) {
  auto document = read_config_as_openclaw_reads();
  if (!document) return ok();
  auto before = shell::load_env_file();
  if (!names_changed_variable(*document, before, pairs)) return ok();
  return judged_by_release(*document, document, pairs, before);
}

}  // namespace qm::commands::config
