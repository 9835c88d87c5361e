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

namespace qm::commands::packages {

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

// Whether `entry` is one of the installer's own work folders inside the
// install folder, by its name: the package copy ("openclaw-install"), the
// old entries while they are set aside ("openclaw-setting-aside"), while the
// new ones move in ("openclaw-replaced") and once they are all in
// ("openclaw-retired"), and the runtimes assembled and set aside
// ("node-runtime", "runtime-replaced").
bool is_installer_work_folder(const path& entry);

// Moves every entry of `aside` back into `home` (never over an entry there),
// then removes `aside`. The first put-back that fails ends it with an
// installer line and its error; `aside` then stays, with what it still
// holds, for the next run's sweep.
Status put_entries_back(const path& aside, const path& home);

// Undoes a move-in cut off half-way: removes the entries of `home` that came
// from the new package (all but the runtime and the installer's work
// folders), renames `replaced` back to a setting-aside name and puts its
// entries back. A failure is logged and leaves the rest for the sweep.
Status roll_back_move_in(const path& replaced, const path& home);

// The installer's own leftovers of an interrupted or failed run, each with an
// installer line: the package copies beside the install folder (where
// earlier releases made them, prefix "openclaw-install") and inside it; in
// the install folder, old entries half set aside are put back, a move-in cut
// off is rolled back (roll_back_move_in), an old runtime set aside is put
// back when no runtime is at its place, and copies, retired entries and
// assembled runtimes are deleted; every entry of the trash folder is
// deleted. Only names of those forms are touched; a failure is logged and
// passed over. Runs inside an installer operation, after
// check_install_folder.
void sweep_installer_leftovers();

// A new empty folder of a unique_staging_path name; `failure` words a failed
// creation ("<failure>: {}").
Result<path> make_work_folder(const path& parent, std::string_view prefix,
                              std::string_view failure);

}  // namespace qm::commands::packages
