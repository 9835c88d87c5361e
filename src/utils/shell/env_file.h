#pragma once
// The `env` file of the state folder: export lines (`export KEY="value"`) that
// OpenClaw's processes get as environment variables besides the configuration.
// Readers also take lines without "export ", unquoted or single-quoted values,
// blank lines and "#" comments. Writers join lines with a line feed and end
// without one. A change is a read-modify-write of the whole file: callers hold
// CONFIG_WRITE_LOCK around it (the commands' env writers take its guard).
// Values are never logged.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "utils/shell/locations.h"

namespace qm::shell {

// The file is read no further than this: a child's whole environment is
// bounded by the system at about this size, so a larger file is no env file.
inline constexpr std::size_t kEnvFileLimitBytes = 2 * 1024 * 1024;

// The value of the first line that, trimmed, starts with `export KEY=`, with
// double quotes and then single quotes stripped at both ends; none when the
// file cannot be read or no line matches.
std::optional<std::string> get_env_file_value(const path& file, std::string_view key);

// Replaces the first line that starts with `export KEY=` (untrimmed) by the
// export line of the pair, or appends it. Refuses a key outside
// [A-Za-z_][A-Za-z0-9_]* and a value holding CR, LF or NUL (such a line would
// inject variables into the gateway's environment). Errors: the reason, or
// the system error text of the write; "env 文件超过 <limit> 字节，未修改" for a
// file too large to read, which is left as it is.
Status set_env_file_value(const path& file, std::string_view key, std::string_view value);

// Drops every line that starts with `export KEY=` (untrimmed) and writes the
// rest (a missing file becomes an empty file). Refuses an invalid key and,
// as the setter does, a file too large to read.
Status remove_env_file_value(const path& file, std::string_view key);

// All pairs of the env file at env_file_path(), a later line winning; a
// missing or unreadable file gives an empty map.
std::map<std::string, std::string> load_env_file();

// The refusal reasons of the two writers, none when the pair is acceptable.
std::optional<std::string> env_key_problem(std::string_view key);
std::optional<std::string> env_value_problem(std::string_view value);

}  // namespace qm::shell
