#pragma once
// The `env` file of the state folder: export lines (`export KEY="value"`) that
// OpenClaw's processes get as environment variables besides the configuration.
// Readers also take lines without "export ", unquoted or single-quoted values,
// blank lines and "#" comments. Writers join lines with a line feed and end
// without one. A change is a read-modify-write of the whole file: callers hold
// CONFIG_WRITE_LOCK around it. Values are never logged.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "utils/shell/locations.h"

namespace qm::shell {

// The value of the first line that, trimmed, starts with `export KEY=`, with
// double quotes and then single quotes stripped at both ends; none when the
// file cannot be read or no line matches.
std::optional<std::string> get_env_file_value(const path& file, std::string_view key);

// Replaces the first line that starts with `export KEY=` (untrimmed) by the
// export line of the pair, or appends it. Refuses a key outside
// [A-Za-z_][A-Za-z0-9_]* and a value holding CR, LF or NUL (such a line would
// inject variables into the gateway's environment). Errors: the reason, or
// the system error text of the write.
Status set_env_file_value(const path& file, std::string_view key, std::string_view value);

// Drops every line that starts with `export KEY=` (untrimmed) and writes the
// rest (a missing file becomes an empty file). Refuses an invalid key.
Status remove_env_file_value(const path& file, std::string_view key);

// All pairs of the env file at env_file_path(), a later line winning; a
// missing or unreadable file gives an empty map.
std::map<std::string, std::string> load_env_file();

// The refusal reasons of the two writers, none when the pair is acceptable.
std::optional<std::string> env_key_problem(std::string_view key);
std::optional<std::string> env_value_problem(std::string_view value);

}  // namespace qm::shell
