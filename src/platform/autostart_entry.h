#pragma once
// The log-on autostart entry of the current user: a desktop entry in the
// user's autostart folder that starts this executable with fixed arguments.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qm::platform {

// The Exec value of a desktop entry for this argument vector, quoted and
// escaped so that the desktop starts exactly these arguments.
std::string desktop_entry_exec(std::span<const std::string> argv);

// The whole entry file for `name` starting `argv`. Entry files are UTF-8, so
// an argument that is not (a program path in another encoding) is refused:
// the desktop could never start it.
Result<std::string> autostart_entry_text(const std::string& name,
                                         std::span<const std::string> argv);

// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config when unset or relative).
Result<std::filesystem::path> autostart_entry_path(const std::string& name);

// The argument vector an Exec value as written in the file starts (the
// reverse of desktop_entry_exec); none for a value with an unclosed quote.
std::optional<std::vector<std::string>> parse_desktop_entry_exec(std::string_view value);

// Writes the entry atomically; starts this executable with `args`.
Status enable_autostart(const std::string& name, std::span<const std::string> args);
// Removes the entry; no entry is no error.
Status disable_autostart(const std::string& name);
// Whether the entry would start this executable with `args` at log-on: it
// exists, its Exec names this executable and holds every one of `args`, and
// the desktop has not switched it off (Hidden=true, X-GNOME-Autostart-enabled=false).
Result<bool> autostart_enabled(const std::string& name, std::span<const std::string> args);

}  // namespace qm::platform
