#pragma once
// Whether the installed OpenClaw release would accept a configuration
// document, judged in-process against the JSON schema the release prints
// (`openclaw config schema`, checked with base/json_schema.h): asking the
// release itself to validate a staged copy takes seconds of Node start-up,
// which a save cannot spend.
//
// Like the check itself, this errs on the side of accepting. It cannot see
// the release's checks outside its schema either (rules between fields, such
// as a Tailscale mode that needs a loopback bind).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_schema.h"

namespace qm::commands::config {

// One reason the release refuses a document, in the release's own forms:
// `path` as OpenClaw names it ("channels.discord.token", "agents.list.0.id",
// "<root>" for the top level; an unknown key is reported at the object that
// holds it) and `message` in the spirit of its texts (SchemaIssue's words).
struct ConfigIssue {
  std::string path;
  std::string message;
  bool operator==(const ConfigIssue&) const = default;
};

// Where the release's schema comes from its plug-ins: each channel's section
// and each plug-in's `config`. Those schemas change with plug-ins installed,
// updated or loaded from a path after the schema was learned (a plug-in may
// even add keys to a bundled channel), so a key or value they refuse today
// may be accepted tomorrow by the same release.
const std::vector<SchemaSection>& plugin_schema_sections();

// The installed release's schema, slimmed (slim_json_schema): learned once
// per release (by its `--version` text) and kept in the manager's cache
// folder and in memory; none when no release answers or its schema cannot be
// read. A release that could not give it is not asked again for ten minutes
// (nothing is written to the cache folder), so a save pays for one ask at
// most, and a release that only ran out of time on a busy machine is asked
// again later.
std::shared_ptr<const Json> openclaw_config_schema();

// A schema that openclaw_config_schema() answered, found too costly to check
// with: when it was read from the cache folder (where anything may have been
// put), the cache is removed and the release's schema learned again; none
// when the release printed it itself (no other is to be had) or cannot now.
std::shared_ptr<const Json> relearn_costly_schema(const std::shared_ptr<const Json>& costly);

// The learned schema and key tree are some hundred KiB; a cache file beyond
// this was not written by the manager.
inline constexpr std::size_t kCachedSchemaLimitBytes = 16 * 1024 * 1024;

// The issues of `document` against the installed release's schema, lenient
// in plugin_schema_sections(); none when no release or schema is at hand, or
// when the check would take far longer than the release's schema takes.
std::optional<std::vector<ConfigIssue>> openclaw_config_issues(const Json& document);

}  // namespace qm::commands::config
