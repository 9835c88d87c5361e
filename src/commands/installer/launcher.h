#pragma once
// The `openclaw` command for the user's own shells: the launcher
// ~/.local/bin/openclaw, a fixed sh script that runs the managed Node on the
// managed openclaw.mjs, and a systemd user environment file
// (~/.config/environment.d/quenlow-openclaw.conf) that puts ~/.local/bin in
// front of PATH for sessions started after it was written.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::commands::installer {

// The launcher's text. It names no path of this machine: the three
// OPENCLAW_* locations default from $HOME when unset, so the same script
// serves whatever the manager exports to its children.
std::string_view launcher_script();

// Writes the launcher (mode 0755) through `openclaw.tmp` beside it, so an old
// launcher goes only once the new one is complete on disk.
Status write_openclaw_launcher();

// An earlier manager's launcher set OPENCLAW_HOME to the install folder, which
// OpenClaw reads as the user's home: `~/…` paths then resolved inside the
// install. Such a launcher is rewritten (only when the managed runtime is
// there to run); any other file there is left alone.
Status refresh_earlier_launcher();

// The environment file.
std::filesystem::path user_path_file();

// The file's line for `folder`: PATH=<folder>:$PATH with "\" and "$" escaped
// as systemd reads them. A folder with a line break cannot be written.
Result<std::string> user_path_line(std::string_view folder);

// Puts ~/.local/bin in the environment file unless the file mentions it
// already (in any letter case); an existing file keeps its lines after the
// new one.
Status append_user_path();

}  // namespace qm::commands::installer
