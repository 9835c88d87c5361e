#pragma once
// Whether a JSON document fits a draft-07 JSON schema as zod writes it, with
// its issues in zod's words: the schemas OpenClaw prints are zod's, and its
// refusals read so.
//
// The check errs on the side of accepting. Whatever it cannot decide (a
// keyword it does not know, a pattern RE2 cannot read as JavaScript
// reads it, a pattern past the bounds of those compiled (past 128 distinct
// ones in one check, a long one, one whose program needs much memory), a
// reference it cannot resolve, a `format`) passes: a false
// refusal would block a user's save, a missed one only leaves the program
// that owns the schema to refuse the document as it did before.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace qm {

// One reason a document does not fit: `path` as zod names it ("channels.
// discord.token", "agents.list.0.id", "<root>" for the top level; an unknown
// key is reported at the object that holds it) and `message` in zod's words
// ("Unrecognized key: \"bogus\"", "Invalid input: expected string, received
// number", "Invalid input (allowed: \"a\", \"b\")", "Invalid input" for a
// value that fits no branch of a union).
struct SchemaIssue {
  std::string path;
  std::string message;
  bool operator==(const SchemaIssue&) const = default;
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

// The issues of `document` against `schema` (type, properties,
// additionalProperties, required, const, enum, anyOf, oneOf, allOf, not,
// if/then/else, items, the bounds, pattern, propertyNames, $ref into the
// schema or its nested $defs). Empty when the document passes. A key listed
// as required whose schema has a `default` is not required: some programs
// print their schema as it reads after defaults are applied. `oneOf` is read
// as `anyOf` (zod's unions take the first branch that fits).
std::vector<SchemaIssue> schema_issues(const Json& schema, const Json& document,
                                       const SchemaCheckOptions& options = {});

// schema_issues, given up after `steps` steps (a schema node entered, an
// enumeration option or a pattern compared), past 1,000 issues or 256 KiB of
// their text, or when memory ran out: none then. A schema whose unions of
// references double the work at each level, or that lists a hundred thousand
// options, would otherwise take hours and gigabytes on a small document.
std::optional<std::vector<SchemaIssue>> schema_issues_within(
    const Json& schema, const Json& document, std::size_t steps,
    const SchemaCheckOptions& options = {});

// The schema with what the check never reads left out (titles, descriptions,
// examples, defaults, the latter also from `required`): about half the size,
// and so half the parse when it is read back from a file.
Json slim_json_schema(const Json& schema);

}  // namespace qm
