#pragma once
// What the installed OpenClaw release says of openclaw.json before and after
// a write. A file the release refuses makes every `openclaw` command fail and
// the gateway keep its old configuration, so no write may turn a file it
// accepts into one it refuses; a file it already refused may be saved (the
// user may be mending it), and the answer says that it is still refused.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/release/release_schema.h"

namespace qm::commands::config {

// Sent (an empty object) when a save starts the release's own validation,
// which takes seconds: the page says so beside the button that asked.
inline constexpr std::string_view kConfigCheckingEvent = "config:checking";

// The copy the release checks is `<stem><pid>-<16 hex digits><suffix>` in the
// folder of openclaw.json, made afresh for each check and removed after it.
inline constexpr std::string_view kReleaseCheckCopyStem = ".openclaw.check-";
inline constexpr std::string_view kReleaseCheckCopySuffix = ".json";

// Removes the copies that checks of a manager killed meanwhile left beside
// openclaw.json (they hold every token of the configuration); only such
// names, and only regular files of the user's own. For start-up.
void remove_leftover_release_check_copies();

// Refuses `next` (the document as the release will read it, its includes
// followed) when it has an issue that openclaw.json as it stands
// (read_config_as_openclaw_reads) does not have, in the release's own word:
// the release's `openclaw config validate` of a staged copy, run with the env
// file's pairs as the gateway gets them, asked when the fast check against
// the release's schema finds a new issue or the change reaches where only the
// release can judge (release_must_judge, release_judged.h). Without the
// schema, every change is asked about. "OpenClaw 不接受修改后的配置，未保存:
// <path>: <message>" (the release's issues, "；" between them). Without a
// release at hand, when the release does not answer (or is not waited for,
// unanswered_checks.h), or for a file it already refuses in the same way, the
// write goes on. The state folder, where
// open to others' writes, is first closed to them as OpenClaw does (one log
// line). When the release was to judge and its copy cannot be made (the
// folder is another's, or open to others' writes and not the state folder or
// not to be changed): "无法创建配置校验副本，未保存: <cause>" (naming `chmod
// 700 <folder>` for an open one); when its answer
// was longer than the runner keeps: "OpenClaw 的校验结果超过 <n> 字节，无法完整
// 读取，未保存".
Status check_config_write(const Json& next);

// Refuses a change of the env file to `pairs` (all of it, as it will be) that
// changes a variable a model reference of openclaw.json takes (`${NAME}`),
// as check_config_write refuses a model the release does not accept: the
// release judges the file with the new pairs, and a new issue refuses the
// change. Any other change goes on unasked.
Status check_env_write(const std::map<std::string, std::string>& pairs);

QM_RECORD(ConfigIssue, path, message)

// The release's issues with openclaw.json just saved over `replaced` (the
// file as it stood before the save, as read_config_as_openclaw_reads read it;
// none without one), for the save's answer. A verdict already given on the
// saved file counts. Where the save's own check did not ask the release and
// the file holds what only the release can judge, it is asked, unless it
// accepted `replaced` and the change reached nothing it alone judges: a file
// refused for a section the save never touched is still refused, and the
// answer says so whatever was saved. Without the release's schema it is
// asked of every file saved, once: where openclaw.json was `written`, the
// check before the write asked it already, and a release that did not answer
// then is not asked again (none). None also when no release is at hand or
// the saved file cannot be read.
std::optional<std::vector<ConfigIssue>> saved_config_issues(const std::optional<Json>& replaced,
                                                            bool written);

// What the page is told of openclaw.json as it stands: `checked` is false
// when no release, schema or readable file was at hand to say, or when the
// release was to judge and could not.
struct ConfigIssues {
  bool checked = false;
  // `openclaw --version` of the release that was asked.
  std::optional<std::string> release;
  // The first of the release's issues, each clipped, control characters
  // written as "\u001b".
  std::vector<ConfigIssue> issues;
  // How many more the release gave than `issues` holds.
  std::size_t unlisted = 0;
  // Why the release was to judge and could not ("无法创建配置校验副本: …",
  // "OpenClaw 的校验结果超过 … 字节，无法完整读取", "OpenClaw 未给出…",
  // "OpenClaw 未在 … 秒内给出…");
  // none when checked, or when there was nothing to ask.
  std::optional<std::string> unchecked;
};
QM_RECORD(ConfigIssues, checked, release, issues, unlisted, unchecked)

// The page's command: the installed release's issues with openclaw.json as it
// stands, with the release that said them. The release is asked (seconds of
// Node start-up, once per document: an unchanged file is answered from
// memory) when the fast check finds an issue, the file holds what only the
// release can judge, or its schema is not at hand.
// Of a long list the release gave, the first 100 are kept, each path and
// message clipped, and one last issue says how many more there were: "另有 N
// 项问题未列出".
Result<ConfigIssues> get_config_issues();

// "<path>: <message>" for each issue, "；" between them ("<message>" alone at
// the top level), clipped to kQuotedOutputBytes (base/text.h).
std::string config_issues_text(const std::vector<ConfigIssue>& issues);

}  // namespace qm::commands::config
