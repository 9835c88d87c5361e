#pragma once
// Skills and plug-ins share one name space in openclaw.json: a local skill
// may be called `slack` or `openai`, and 2026.5 brings a skill `slack`,
// 2026.9 skills `github` and `canvas`, beside the plug-ins of those names.
// Plug-in settings under a skill's name are only a skill's leftovers (of
// older installs that made skills plug-ins) when OpenClaw knows no plug-in of
// that name; otherwise they switch a channel or a provider and stay.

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

// The ids among `ids` that `openclaw plugins list --json` does not report
// (installed or bundled, enabled or not). Plug-in ids once reported are kept
// for the rest of the process, so an id known as a plug-in never asks again;
// the listing loads every plug-in and takes seconds. A listing that cannot be
// read fails, and nothing counts as a leftover then.
Result<std::vector<std::string>> ids_that_are_no_plugins(std::span<const std::string> ids);

// Removes the plug-in references of those ids that are leftovers: referenced
// in a plug-in place and no plug-in OpenClaw reports. OpenClaw is only asked
// when the file references one of the ids; when its listing cannot be read,
// nothing is removed (logged). One plain write without a gateway refresh
// under `label`; nothing written when nothing changed. Fails when the file
// cannot be loaded or written.
Status clear_skill_plugin_leftovers(std::span<const std::string> ids, std::string_view label);

// Forgets the plug-in ids seen so far (tests).
void forget_reported_plugin_ids_for_tests();

}  // namespace qm::commands::skills
