#pragma once
// Which changes of openclaw.json only the installed OpenClaw release's own
// validation can judge, and the rules of the release's that the manager reads
// itself, so that a change keeping to them needs no validation (seconds of
// Node start-up).

#include <set>
#include <string>

#include "base/json.h"

namespace qm::commands::config {

// Whether the change from `before` (none: no file) to `after` adds, removes
// or changes a value that only the release's own validation can judge: the
// plug-ins' sections (their schemas and the plug-in registry), and every key
// that takes part in a rule between fields or against the installed plug-ins
// (a Tailscale mode that needs a loopback bind, an execution mode beside the
// older security level, agent ids named elsewhere, ...), read from the
// releases' own validation. A replaced or removed section counts for every
// such key below it.
// Where the manager reads a rule of the release's itself (the models its
// plug-ins retire, what 2026.9 asks of a custom model provider), a change
// that keeps to that rule needs no release. The retired models are looked
// for in every text of `after`, as both releases look for them in every
// place they read a model reference: one named anywhere leaves the change to
// the release whatever it touched; so does a change that reaches a model
// reference (wherever either release reads one) while the retired models
// cannot be known, or while a model reference takes its value from the
// environment (`${NAME}`, which both releases substitute before they judge).
bool release_must_judge(const Json* before, const Json& after);

// Whether a model reference of `document` (wherever either release reads one)
// takes its value from one of the variables `names` (`${NAME}`).
bool model_reference_takes(const Json& document, const std::set<std::string>& names);

}  // namespace qm::commands::config
