#pragma once
// OpenClaw onto this machine without npm and without the user's own Node:
// the package archive from the install resource base is unpacked into a new
// folder inside the install folder (what `tar` unpacks is copied there from
// the staging folder) and only then renamed into it (its `.runtime` stays), followed by the
// launcher, the PATH entry, the initial configuration, the extension tidying, the shipped
// configuration and the default workspace.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "commands/answers.h"
#include "commands/installer/resource_base.h"
#include "commands/packages/download.h"

namespace qm::commands::installer {

// "OpenClaw 安装成功：{}" with the installed version; a failed initial
// configuration's own record; otherwise the error names the failed step.
// A failure leaves the previous install as it was: its entries are set aside
// (renamed) only once the package is in its folder inside the install folder, put
// back when setting them aside or moving the new ones in fails, and deleted
// only once the new ones are all in; a run cut off meanwhile is rolled back
// by the next run's sweep. A linked install folder is refused before anything
// (install_folder.h); the installer's leftovers of an interrupted run are
// cleared first (sweep_installer_leftovers).
Result<OperationResult> deploy_openclaw(const packages::ComponentDownload& download);

// Download and deployment, every outcome a record ("OpenClaw 安装失败" with
// the masked error on failure). The caller holds the installer operation.
OperationResult install_openclaw_from_cdn();

// Command: install_openclaw_from_cdn with the installer lines forwarded.
Result<OperationResult> install_openclaw();

// The files below `path` (a file counts 1, an empty folder 1). Links to
// folders are not entered and count nothing.
Result<std::uint64_t> count_files(const std::filesystem::path& path);

// The counters that the copies of one deployment share.
struct CopyProgress {
  packages::ProgressStep step;
  std::uint64_t total = 0;
  std::uint64_t copied = 0;
  std::uint8_t last = 0;
};

// Copies a file or folder tree, replacing files already there and reporting
// thinned percents; links to folders are not entered.
Status copy_tree_with_progress(const std::filesystem::path& source,
                               const std::filesystem::path& target, CopyProgress& progress);

}  // namespace qm::commands::installer
