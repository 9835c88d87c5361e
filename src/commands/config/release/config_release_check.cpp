#include "commands/config/release/config_release_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/events.h"
#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/release/retired_models.h"
#include "commands/config/store/config_document.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/fresh_file.h"
#include "platform/private_folder.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::config {
namespace {

// `openclaw config validate` starts Node and loads the release: seconds, and
// more on a busy machine.
constexpr std::chrono::seconds kValidateLimit{60};

}  // namespace

std::optional<Json> stored_config_document() {
  auto file = shell::openclaw_config_path();
  if (!platform::path_exists(file)) return std::nullopt;
  auto text = read_openclaw_config_text();
  if (!text || !*text) return std::nullopt;
  auto read = read_json5(**text);
  if (!read) return std::nullopt;
  return std::move(read->value);
}

namespace {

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
// `refusal` holds the refused save's words.
struct Verdict {
  std::optional<std::vector<ConfigIssue>> issues;
  std::string unsaid;
  std::string refusal;
};

Verdict unsaid_verdict(std::string why, bool refuses_save) {
  auto refusal = refuses_save ? fmt::format("{}，未保存", why) : std::string();
  return {.issues = std::nullopt, .unsaid = std::move(why), .refusal = std::move(refusal)};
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
Verdict ask_release(const Json& document) {
  auto folder = shell::openclaw_config_path().parent_path();
  if (auto made =
          platform::create_parent_folders(folder / "openclaw.json", platform::FileSecrecy::kSecret);
      !made)
    return copy_not_made(made.error());
  if (auto closed = close_state_folder(folder); !closed) return copy_not_made(closed.error());
  auto staged = platform::FreshFile::create(folder, kReleaseCheckCopyStem, kReleaseCheckCopySuffix,
                                            to_pretty_json_text(document));
  if (!staged) return copy_not_made(staged.error());
  auto run =
      cli::run_openclaw({.args = {"config", "validate", "--json"},
                         .limit = kValidateLimit,
                         .environment = {{"OPENCLAW_CONFIG_PATH", staged->path().string()}}});
  // The run's own words are not quoted: they go to the log, and a failed
  // validation may echo the copy's values.
  if (!run) return unsaid_verdict("OpenClaw 未给出校验结果", false);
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

std::string verdict_key(const Json& document) {
  return installed_openclaw_version().value_or("") + "\n" + to_json_text(document);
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

Verdict release_verdict(const Json& document, Announce announce) {
  auto key = verdict_key(document);
  if (auto remembered = remembered_verdict(key)) return {.issues = std::move(remembered)};
  if (announce == Announce::kSave) emit_event(kConfigCheckingEvent, Json::object());
  auto verdict = ask_release(document);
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
Verdict confirmed_issues(const Json& document, Announce announce,
                         const std::function<bool()>& known_clean = nullptr) {
  auto issues = openclaw_config_issues(document);
  if (!issues) return {.issues = std::nullopt};
  if (issues->empty() &&
      (!release_must_judge(nullptr, document) || (known_clean && known_clean()))) {
    remember_verdict(verdict_key(document), {});
    return {.issues = std::move(issues)};
  }
  auto verdict = release_verdict(document, announce);
  if (!verdict.issues) log::get(log::kConfig).warn("[配置] {}", verdict.unsaid);
  // A release that printed no answer leaves the fast check's word where it
  // found nothing; a copy not made or an answer not read whole leaves no word.
  if (!verdict.issues && issues->empty() && verdict.refusal.empty()) return {.issues = issues};
  return verdict;
}

Verdict stored_verdict() {
  auto document = stored_config_document();
  if (!document) return {};
  return confirmed_issues(*document, Announce::kQuiet);
}

bool has_path(const Json& document, const SchemaSection& path) {
  const Json* node = &document;
  for (const auto& key : path) {
    if (!node->is_object()) return false;
    auto found = node->find(key);
    if (found == node->end()) return false;
    node = &*found;
  }
  return true;
}

// The keys of an agent that hold model references: in the defaults, and in
// an agent's own settings (the list's items on 2026.5, the keyed entries on
// 2026.9), where the agents' section is the release's to judge for its other
// rules but these are judged as the defaults' are.
constexpr std::array<std::string_view, 6> kModelReferenceKeys = {
    "model",   "imageModel", "imageGenerationModel", "videoGenerationModel", "musicGenerationModel",
    "pdfModel"};

// Whether the manager, reading a rule of the release's itself, finds that it
// holds for the change from `before` (none: no file) to `after`.
using RuleHeld = bool (*)(const Json* before, const Json& after);

// A key whose value only the release can judge: always, or only where the
// judged document has `beside` too (the other side of a rule between fields),
// and not where the manager's reading of the release's rule (`held_here`)
// finds that it holds.
struct JudgedKey {
  SchemaSection key;
  SchemaSection beside = {};
  RuleHeld held_here = nullptr;
};

bool non_empty_text(const Json& value) {
  return value.is_string() && !trim(value.get_ref<const std::string&>()).empty();
}

// Whether the release read its plug-ins to judge `document`: for a plug-in
// section, or for a model the defaults name (what it checks against their
// retired models); a model named elsewhere may count too, but is not needed.
bool plugins_read_for(const Json& document) {
  if (find_value(document, "/plugins")) return true;
  if (const Json* model = find_value(document, "/agents/defaults/model")) {
    if (non_empty_text(*model)) return true;
    if (const Json* primary = find_member(*model, "primary"); primary && non_empty_text(*primary))
      return true;
    if (const Json* fallbacks = find_member(*model, "fallbacks");
        fallbacks && fallbacks->is_array())
      if (std::ranges::any_of(*fallbacks, non_empty_text)) return true;
  }
  const Json* models = find_value(document, "/agents/defaults/models");
  return models && models->is_object() &&
         std::ranges::any_of(models->items(),
                             [](const auto& item) { return !trim(item.key()).empty(); });
}

// 2026.9 judges a model policy's references against the aliases of the
// defaults' and the agent's own `models`, wherever a policy stands.
bool names_model_policy(const Json& document) {
  if (find_value(document, "/agents/defaults/modelPolicy")) return true;
  for (const char* key : {"/agents/list", "/agents/entries"})
    if (const Json* agents = find_value(document, key);
        agents && (agents->is_array() || agents->is_object()))
      for (const auto& agent : *agents)
        if (find_member(agent, "modelPolicy")) return true;
  return false;
}

// A model reference's one rule beyond the schema, in both releases: no model
// a plug-in's manifest retires. Once the release reads its plug-ins for a
// model it also reports a broken plug-in among them, so plug-ins beside its
// own leave the change to the release unless it read them for the file
// before as well; beside a model policy (names_model_policy) it is the
// release's too.
bool model_references_held(const Json* before, const Json& after) {
  if (names_model_policy(after)) return false;
  auto retired = installed_retired_models(after);
  if (!retired || names_retired_model(after, *retired)) return false;
  return !retired->beside_release || (before && plugins_read_for(*before));
}

// Custom model providers: 2026.9 asks of a provider that is not one of its
// own an address (`baseUrl`) and a `models` list (2026.5 asks neither), and
// with secret providers configured it checks every secret reference's source.
bool model_providers_held(const Json*, const Json& after) {
  if (find_value(after, "/secrets/providers")) return false;
  const Json* providers = find_value(after, "/models/providers");
  if (!providers) return true;
  if (!providers->is_object()) return false;
  return std::ranges::all_of(*providers, [](const Json& provider) {
    auto address = string_member(provider, "baseUrl");
    const Json* models = find_member(provider, "models");
    return address && !address->empty() && models && models->is_array();
  });
}

// Read from the releases' own validation (2026.5 and 2026.9, the union of
// both: a key one release does not judge costs it one validation, no more).
const std::vector<JudgedKey>& release_judged_keys() {
  static const std::vector<JudgedKey> keys = [] {
    std::vector<JudgedKey> all;
    for (const auto& section : plugin_schema_sections()) all.push_back({section});
    std::vector<JudgedKey> rules = {
        // Validated against the plug-in registry: every channel, plug-in id,
        // slot, allow and deny entry, and the plug-ins' own settings.
        {{"channels"}},
        {{"plugins"}},
        // Tailscale serve or funnel needs a loopback bind (and, on 2026.9, an
        // authenticating mode).
        {{"gateway", "tailscale"}},
        {{"gateway", "bind"}, {"gateway", "tailscale"}},
        {{"gateway", "customBindHost"}, {"gateway", "tailscale"}},
        {{"gateway", "auth", "mode"}, {"gateway", "tailscale"}},
        // A portal's ingress apart from the gateway's port and origins; roles
        // among their definitions; the stale threshold no less than the
        // health check.
        {{"gateway", "portals"}},
        {{"gateway", "port"}, {"gateway", "portals"}},
        {{"gateway", "publicOrigin"}, {"gateway", "portals"}},
        {{"gateway", "controlUi", "allowedOrigins"}, {"gateway", "portals"}},
        {{"gateway", "roles"}},
        {{"gateway", "channelHealthCheckMinutes"}},
        {{"gateway", "channelStaleEventThresholdMinutes"}},
        // An execution mode never beside the older security or ask level, and
        // allow never beside alsoAllow, in one scope.
        {{"tools", "exec", "mode"}},
        {{"tools", "exec", "security"}, {"tools", "exec", "mode"}},
        {{"tools", "exec", "ask"}, {"tools", "exec", "mode"}},
        {{"tools", "allow"}, {"tools", "alsoAllow"}},
        {{"tools", "alsoAllow"}},
        {{"tools", "byProvider"}},
        {{"tools", "subagents"}},
        {{"tools", "sandbox"}},
        // Loop thresholds in order; a search provider some plug-in offers.
        {{"tools", "loopDetection", "warningThreshold"}},
        {{"tools", "loopDetection", "criticalThreshold"}},
        {{"tools", "loopDetection", "globalCircuitBreakerThreshold"}},
        {{"tools", "web", "search"}},
        // Agent ids, folders and avatars against each other and their
        // workspace; heartbeat targets against the channels; model references
        // against the aliases and the plug-ins' catalogues; sandboxes.
        {{"agents", "list"}},
        {{"agents", "entries"}},
        {{"agents", "ownership"}},
        {{"agents", "defaults", "workspace"}, {"agents", "list"}},
        {{"agents", "defaults", "workspace"}, {"agents", "entries"}},
        {{"agents", "defaults", "heartbeat"}},
        {{"agents", "defaults", "systemAgent"}},
        {{"agents", "defaults", "sandbox"}},
        // The allowlist's keys are model references too (the defaults' own
        // model keys, kModelReferenceKeys, are added below).
        {{"agents", "defaults", "models"}, {}, model_references_held},
        {{"agents", "defaults", "modelPolicy"}},
        // Agent ids named by bindings, broadcasts and talk; a talk provider
        // among its providers; hook mappings and their session keys; server
        // names and transports; custom model providers with an address and
        // models of their own; durations, sizes and browser profiles.
        {{"bindings"}},
        {{"broadcast"}},
        {{"talk"}},
        {{"hooks"}},
        {{"mcp"}},
        {{"nodeHost"}},
        {{"models", "providers"}, {}, model_providers_held},
        {{"session"}},
        {{"cron"}},
        {{"browser"}},
    };
    all.insert(all.end(), rules.begin(), rules.end());
    for (auto key : kModelReferenceKeys)
      all.push_back({{"agents", "defaults", std::string(key)}, {}, model_references_held});
    return all;
  }();
  return keys;
}

bool section_matches(const SchemaSection& section, const std::vector<std::string>& path) {
  auto length = std::min(section.size(), path.size());
  for (std::size_t at = 0; at < length; ++at)
    if (section[at] != "*" && section[at] != path[at]) return false;
  return true;
}

// Whether a value was added, removed or changed at or below a judged key, or
// above one: a difference is followed down to the values that differ, and an
// added or removed object to each of its members.
bool reaches_judged_section(const std::vector<SchemaSection>& sections, const Json* before,
                            const Json* after, std::vector<std::string>& path) {
  if (!std::ranges::any_of(sections, [&](const auto& s) { return section_matches(s, path); }))
    return false;
  bool before_object = !before || before->is_object();
  bool after_object = !after || after->is_object();
  bool descend =
      before_object && after_object && !(before && after && before->empty() && after->empty());
  if (!descend || path.size() >= 64) return !before || !after || *before != *after;
  auto member = [](const Json* object, const std::string& key) -> const Json* {
    if (!object) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
  };
  auto visit = [&](const std::string& key) {
    const Json* from = member(before, key);
    const Json* to = member(after, key);
    if (from && to && *from == *to) return false;
    path.push_back(key);
    bool reaches = reaches_judged_section(sections, from, to, path);
    path.pop_back();
    return reaches;
  };
  if (before)
    for (const auto& [key, value] : before->items())
      if (visit(key)) return true;
  if (after)
    for (const auto& [key, value] : after->items())
      if (!member(before, key) && visit(key)) return true;
  // An object that appeared or went away empty, at or below a judged key
  // (a page may add an empty `agents.defaults` above some).
  bool emptied = (!before || !after) && (before ? before->empty() : after->empty());
  return emptied && std::ranges::any_of(sections, [&](const auto& s) {
           return s.size() <= path.size() && section_matches(s, path);
         });
}

}  // namespace

void remove_leftover_release_check_copies() {
  // Longer than any validation lasts: a copy this old is no check that runs.
  constexpr std::chrono::seconds kOlderThanAnyCheck = 10 * kValidateLimit;
  auto folder = shell::openclaw_config_path().parent_path();
  auto removed = platform::remove_leftover_fresh_files(folder, kReleaseCheckCopyStem,
                                                       kReleaseCheckCopySuffix, kOlderThanAnyCheck);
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

std::optional<std::vector<ConfigIssue>> saved_config_issues(const std::optional<Json>& replaced) {
  auto saved = stored_config_document();
  if (!saved) return std::nullopt;
  if (auto remembered = remembered_verdict(verdict_key(*saved))) return remembered;
  // A save that reached what only the release judges asked it already; one
  // that did not leaves those sections as the release last judged them.
  auto known_clean = [&] {
    if (!replaced || release_must_judge(&*replaced, *saved)) return false;
    auto before = remembered_verdict(verdict_key(*replaced));
    return before && before->empty();
  };
  return confirmed_issues(*saved, Announce::kSave, known_clean).issues;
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

// Calls `visit` with each agent of the list or the entries.
template <class Document, class Visit>
void for_each_agent_in(Document& document, Visit visit) {
  if (!document.is_object()) return;
  auto agents = document.find("agents");
  if (agents == document.end() || !agents->is_object()) return;
  for (const char* key : {"list", "entries"})
    if (auto found = agents->find(key); found != agents->end())
      for (auto& agent : *found)
        if (agent.is_object()) visit(agent);
}

// The agents' own model references of `document`, in the order of its agents.
Json agent_model_references(const Json& document) {
  Json references = Json::array();
  for_each_agent_in(document, [&](const Json& agent) {
    Json own = Json::object();
    for (auto key : kModelReferenceKeys)
      if (auto found = agent.find(key); found != agent.end()) own[std::string(key)] = *found;
    references.push_back(std::move(own));
  });
  return references;
}

// `document` without them.
Json without_agent_model_references(Json document) {
  for_each_agent_in(document, [](Json& agent) {
    for (auto key : kModelReferenceKeys) agent.erase(std::string(key));
  });
  return document;
}

// release_must_judge but for the agents' own model references.
bool release_must_judge_keys(const Json* before, const Json& after) {
  // The keys the release alone judges first; then, for each rule the manager
  // reads itself, whether the change reaches its keys and the rule fails.
  std::vector<SchemaSection> sections;
  std::vector<RuleHeld> rules;
  for (const auto& judged : release_judged_keys()) {
    if (!judged.beside.empty() && !has_path(after, judged.beside)) continue;
    if (!judged.held_here)
      sections.push_back(judged.key);
    else if (std::ranges::find(rules, judged.held_here) == rules.end())
      rules.push_back(judged.held_here);
  }
  std::vector<std::string> path;
  if (reaches_judged_section(sections, before, &after, path)) return true;
  return std::ranges::any_of(rules, [&](RuleHeld rule) {
    std::vector<SchemaSection> keys;
    for (const auto& judged : release_judged_keys())
      if (judged.held_here == rule) keys.push_back(judged.key);
    return reaches_judged_section(keys, before, &after, path) && !rule(before, after);
  });
}

}  // namespace

bool release_must_judge(const Json* before, const Json& after) {
  // An agent's own model references: judged by the manager where the rest
  // of the agents' section stays as it was.
  if (agent_model_references(before ? *before : Json::object()) == agent_model_references(after))
    return release_must_judge_keys(before, after);
  if (!model_references_held(before, after)) return true;
  auto rest_after = without_agent_model_references(after);
  if (!before) return release_must_judge_keys(nullptr, rest_after);
  auto rest_before = without_agent_model_references(*before);
  return release_must_judge_keys(&rest_before, rest_after);
}

Status check_config_write(const Json& next) {
  auto issues = openclaw_config_issues(next);
  // No release or schema at hand: nothing can judge the change.
  if (!issues) return ok();
  auto stored = stored_config_document();
  std::vector<ConfigIssue> known;
  if (stored && !issues->empty())
    if (auto found = openclaw_config_issues(*stored)) known = std::move(*found);
  bool new_issue = std::ranges::any_of(*issues, [&](const ConfigIssue& issue) {
    return std::ranges::find(known, issue) == known.end();
  });
  if (!new_issue && !release_must_judge(stored ? &*stored : nullptr, next)) return ok();
  // Only the release's own word refuses a save; a save that it was to judge
  // and that it could not be asked about is not made.
  auto asked = release_verdict(next, Announce::kSave);
  if (!asked.refusal.empty()) return fail(asked.refusal);
  const auto& confirmed = asked.issues;
  if (!confirmed || confirmed->empty()) return ok();
  // The user may be mending a file the release already refuses.
  if (stored) {
    auto asked_before = release_verdict(*stored, Announce::kSave);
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

}  // namespace qm::commands::config
