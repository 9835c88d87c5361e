#pragma once
// Which keys the installed OpenClaw release accepts in openclaw.json. Releases
// refuse keys that others accept, and a refused key makes every `openclaw`
// command fail and the gateway ignore the file, so keys that only some
// releases know are written only where the installed one has them.
//
// The keys come from `openclaw config schema`, learned once per release
// (keyed by its `--version` text) and kept in the manager's cache folder as
// a key tree: each object key maps to the tree below it, "*" stands for any
// key of a map, "[]" for the items of a list, and `true` for a value that
// accepts anything below it.

#include <initializer_list>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace qm::commands::config {

// The key tree of a JSON schema document.
Json config_key_tree(const Json& schema);

// Whether a key tree has the key at `path` (object keys from the top, "[]"
// for list items).
bool key_tree_has(const Json& tree, std::initializer_list<std::string_view> path);

// Whether the installed release's schema has the key at `path`; none when no
// release answers or its schema cannot be read (then nothing is kept, and the
// next call asks again).
std::optional<bool> openclaw_schema_has_key(std::initializer_list<std::string_view> path);

}  // namespace qm::commands::config
