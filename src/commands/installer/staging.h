#pragma once
// Where the installer does its work before anything reaches the install
// folder: staging folders, unpacked archives and the trash folder all lie in
// the user's private temporary folder, which nobody else can enter or
// prepare with links of their own.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/text.h"  // local_stamp_millis

namespace qm::commands::installer {

using std::filesystem::path;

// The private temporary folder, created and checked. The error names it.
Result<path> installer_temp_root();

// <private temporary folder>/<name>, emptied of what an earlier run left
// there, or made: where an install unpacks its package. The error is
// "创建临时目录失败: {}".
Result<path> prepare_staging(std::string_view name);

// parent/.<prefix>-<stamp>-<16 hex digits>: a fresh name for a work folder
// beside the one it will replace. Only the name is formed.
path unique_staging_path(const path& parent, std::string_view prefix);

// Whether `name` is a unique_staging_path name of `prefix` (the name alone).
bool is_work_folder_name(std::string_view name, std::string_view prefix);

// The installer's own leftovers of an interrupted or failed run, removed in
// place with an installer line each: the package copies beside the install
// folder (prefix "openclaw-install"), the old entries set aside and the
// runtimes assembled inside it ("openclaw-replaced", "node-runtime",
// "runtime-replaced"), and every entry of the trash folder. Only names of
// those forms are touched; a failure is logged and passed over. Runs inside
// an installer operation, after check_install_folder.
void sweep_installer_leftovers();

// A new empty folder of a unique_staging_path name; `failure` words a failed
// creation ("<failure>: {}").
Result<path> make_work_folder(const path& parent, std::string_view prefix,
                              std::string_view failure);

}  // namespace qm::commands::installer
