#pragma once
// Whether the installed OpenClaw release would accept a configuration
// document, judged in-process against the JSON schema the release prints
// (`openclaw config schema`): asking the release itself to validate a staged
// copy takes seconds of Node start-up, which a save cannot spend.
//
// The check errs on the side of accepting. Whatever it cannot decide (a
// keyword it does not know, a pattern std::regex cannot read as OpenClaw
// reads it, a reference it cannot resolve, a `format`) passes: a false
// refusal would block the user's save, a missed one only leaves the release
// to refuse the file as it did before. It cannot see the release's checks
// outside its schema either (rules between fields, such as a Tailscale mode
// that needs a loopback bind).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace qm::commands::config {

// One reason the release refuses a document, in the release's own forms:
// `path` as OpenClaw names it ("channels.discord.token", "agents.list.0.id",
// "<root>" for the top level; an unknown key is reported at the object that
// holds it) and `message` in the spirit of its texts ("Unrecognized key:
// \"bogus\"", "Invalid input: expected string, received number", "Invalid
// input (allowed: \"a\", \"b\")", "Invalid input" for a value that fits no
// branch of a union).
struct ConfigIssue {
  std::string path;
  std::string message;
  bool operator==(const ConfigIssue&) const = default;
};

// A section of the document by its key path from the top, "*" for any key
// (e.g. {"channels", "*"}).
using SchemaSection = std::vector<std::string>;

struct SchemaCheckOptions {
  // Sections where only the kinds of values are checked (object, list, text,
  // number, truth value, null): no unknown key, missing key, enumeration,
  // pattern or bound is refused there.
  std::vector<SchemaSection> types_only;
};

// Where the release's schema comes from its plug-ins: each channel's section
// and each plug-in's `config`. Those schemas change with plug-ins installed,
// updated or loaded from a path after the schema was learned (a plug-in may
// even add keys to a bundled channel), so a key or value they refuse today
// may be accepted tomorrow by the same release.
const std::vector<SchemaSection>& plugin_schema_sections();

// The issues of `document` against `schema` (a draft-07 JSON schema as zod
// writes it: type, properties, additionalProperties, required, const, enum,
// anyOf, oneOf, allOf, not, if/then/else, items, the bounds, pattern,
// propertyNames, $ref into the schema or its nested $defs). Empty when the
// document passes. A key listed as required whose schema has a `default` is
// not required: older releases print their schema as it reads after
// defaults are applied. `oneOf` is read as `anyOf` (zod's unions take the
// first branch that fits).
std::vector<ConfigIssue> schema_issues(const Json& schema, const Json& document,
                                       const SchemaCheckOptions& options = {});

// schema_issues, given up after `steps` schema nodes entered: none then. A
// check of the release's own schema enters some per value of the document;
// one that needs far more was not made by a release.
std::optional<std::vector<ConfigIssue>> schema_issues_within(
    const Json& schema, const Json& document, std::size_t steps,
    const SchemaCheckOptions& options = {});

// The schema with what the check never reads left out (titles, descriptions,
// examples, defaults, the latter also from `required`): about half the size,
// and so half the parse when it is read back from the cache.
Json slim_config_schema(const Json& schema);

// The installed release's schema, slimmed: learned once per release (by its
// `--version` text) and kept in the manager's cache folder and in memory;
// none when no release answers or its schema cannot be read (then nothing is
// kept, and the next call asks again).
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
