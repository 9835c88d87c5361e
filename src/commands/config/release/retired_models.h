#pragma once
// The models the installed OpenClaw release refuses by name. Both releases
// judge a model reference (an agent's model and fallbacks, the image, PDF and
// generation models, the keys of an agent's `models`, a channel's model, ...)
// by one rule beyond their schema: it must not name a model that a plug-in's
// manifest (`openclaw.plugin.json`, `modelCatalog.suppressions` without a
// `when`) retires ("Unknown model: openai/gpt-5.3-codex-spark. …"). Those
// lists are files on disk, so the manager reads them itself instead of
// starting the release to hear them.

#include <optional>
#include <set>
#include <string>

#include "base/json.h"

namespace qm::commands::config {

struct RetiredModels {
  // "provider/model", trimmed and lower-cased as the release compares them.
  std::set<std::string> refs;
  // Whether plug-ins were found beside the release's own (installed into the
  // state folder, or in an agent workspace): the release reports their
  // broken manifests as issues once it reads its plug-ins for a model.
  bool beside_release = false;
};

// The retired models of every plug-in the release could load for `document`:
// its own, those installed into the state folder (`extensions`, and the npm
// folder of later releases), those the installs of later releases recorded in
// their state database (linked from elsewhere too) and those in the
// workspaces the document names.
// A superset: a plug-in that does not own the provider it retires, or that
// the release would not load, counts too, which only costs a release check.
// None when the manager cannot know them all: no release folder with
// plug-ins, a manifest or the install records that cannot be read, plug-ins
// loaded from paths the document names (`plugins.load.paths`), the release's
// folder of plug-ins moved by OPENCLAW_BUNDLED_PLUGINS_DIR, more manifests,
// manifest bytes or retired names than the release's own come near (anyone
// may fill a workspace), or memory that ran out.
// Manifests are read again only when they change; no more is kept between
// calls than one call may read.
std::optional<RetiredModels> installed_retired_models(const Json& document);

// Whether any text of `document` (a value or a key, anywhere) is a retired
// model reference, compared as the release compares them (trimmed as
// JavaScript trims, at any length). Wider than the release's own places for
// a model: a text elsewhere that happens to match only costs a release check,
// and so does a search that ran out of memory.
bool names_retired_model(const Json& document, const RetiredModels& retired);

}  // namespace qm::commands::config
