#pragma once
// Skills and plug-ins share one name space in openclaw.json: a local skill
// may be called `slack` or `openai`, and 2026.5 brings a skill `slack`,
// 2026.9 skills `github` and `canvas`, beside the plug-ins of those names.
// Plug-in settings under a skill's name are only a skill's leftovers (of
// older installs that made skills plug-ins) when the release itself calls
// them stale, or when the manager wrote them for the skill and recorded so
// (skill_rules.h). A plug-in the release knows, installed or not, keeps its
// settings: 2026.9 no longer brings Slack, yet `plugins.entries.slack` is
// the Slack channel's, waiting for its package.

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::skills {

// The ids whose plug-in references remove_skill_plugin_refs would change in
// the document, in their order.
std::vector<std::string> ids_with_plugin_refs(const Json& document,
                                              std::span<const std::string> ids);

// What `openclaw config validate --json` says of the ids. 2026.9 lists a
// warning per plug-in place it cannot load: "plugin not found: <id> (stale
// config entry ignored; …)" (or "plugin removed: …" for one it dropped) for a
// name it has never heard of, "plugin not installed: <id> — install the
// official external plugin …" for one of its own published plug-ins. It
// `speaks` when the answer carries that list: an id it does not name is then
// a plug-in it has. 2026.5 prints no warnings at all and says nothing.
struct PluginIdWord {
  bool speaks = false;
  std::set<std::string> stale;
  std::set<std::string> known;
};
PluginIdWord plugin_ids_in_validation(const Json& answer, std::span<const std::string> ids);

// The ids among `ids` that are a skill's leftovers in `document`: the release
// calls them stale, or, where it says nothing (2026.5, a failed run), the
// manager recorded them, their `plugins.entries` entry holds nothing the
// manager did not write (at most `enabled`: no `config`, no key of the
// user's), and `openclaw plugins list --json` does not report them.
// Plug-in ids once known are kept for the rest of the process and never
// asked again, and a release that has once accepted a file without a word
// is not asked again either; loading every plug-in takes seconds.
std::vector<std::string> skill_plugin_leftovers(const Json& document,
                                                std::span<const std::string> ids);

// Removes the plug-in references of those ids that are leftovers (above),
// and forgets the manager's record of them. OpenClaw is only asked when the
// file references one of the ids. One plain write without a gateway refresh
// under `label`; nothing written when nothing changed. Fails when the file
// cannot be loaded or written.
Status clear_skill_plugin_leftovers(std::span<const std::string> ids, std::string_view label);

// Forgets the plug-in ids and silent releases known so far (tests).
void forget_reported_plugin_ids_for_tests();

}  // namespace qm::commands::skills
