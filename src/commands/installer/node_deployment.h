#pragma once
// The managed Node runtime: deployed from the downloaded `node` archive into
// <home>/.runtime (`node/` holds the program, `tools/` the portable tools
// that come in the same archive). The new runtime is assembled completely
// beside the old one and switched in with one move, so a failure before the
// switch leaves the old runtime working.

#include <filesystem>

#include "base/result.h"
#include "commands/answers.h"
#include "commands/installer/resource_base.h"

namespace qm::commands::installer {

// "Node.js Runtime 已就绪 ({})" with the new runtime's version ("未知版本"
// when it cannot be read). The error names the step that failed.
Result<OperationResult> deploy_node_runtime(const packages::ComponentDownload& download);

// Whether a deployment first clears the installer's leftovers of earlier
// runs (sweep_installer_leftovers). The OpenClaw deployment, which deploys
// the runtime while its own package waits in a work folder of the install
// folder, has swept already and must not lose that folder to a sweep.
enum class LeftoverSweep { kSweepFirst, kAlreadySwept };
Result<OperationResult> deploy_node_runtime(const packages::ComponentDownload& download,
                                            LeftoverSweep sweep);

// Deletes a downloaded archive after a successful install; a failure is only
// logged.
void remove_offline_archive(const std::filesystem::path& archive);

// Command: downloads and deploys the runtime unless a supported one is there.
// Always an answer, never a rejection.
Result<OperationResult> install_nodejs();

}  // namespace qm::commands::installer
