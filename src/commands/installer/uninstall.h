#pragma once
// Taking OpenClaw off this machine: everything that runs is stopped, the
// leftover gateway service, a global npm package of the user and the
// launcher go, then the install folder (with or without its `.runtime`) and,
// when asked, the state folder. The PATH entry in the user's environment file
// stays: it names ~/.local/bin, which serves other programs too.

#include <string>

#include "base/args.h"
#include "base/result.h"
#include "commands/answers.h"

namespace qm::commands::installer {

// The argument `options`, keys as written here.
struct UninstallOptions {
  bool remove_node_runtime = false;
  bool remove_config_data = false;
};
QM_ARGS_VERBATIM(UninstallOptions, remove_node_runtime, remove_config_data)

// What was removed and what was kept, joined with "，".
std::string uninstall_summary(bool runtime_removed, bool state_removed);

// Every entry of the install folder except `.runtime`: folders through the
// trash, files and links deleted. The first failure ends it and is returned;
// a missing install folder is success.
Status remove_install_dir_except_runtime();

// Command. Fails with the text of a failed removal of the install or state
// folder, or with the busy text while another installer operation runs;
// every step before those removals is attempted and its failure passed over.
// What the removals need (an install folder that is no link, folders that
// may be removed, the trash folder) is checked before the first step: a
// failure there is answered with nothing touched.
Result<OperationResult> uninstall_openclaw(const UninstallOptions& options);

}  // namespace qm::commands::installer
