#pragma once
// Folders as trees of entries: listing one, copying one, moving an entry and
// creating folders, each failing with the system's error text. Removing a
// tree is in folder_removal.h.
//
// The one rule for links in a copy: a link to a folder is never entered and
// never copied (a link could lead anywhere, even back up the tree), unless it
// is the source itself and the caller asks for it. A link to a file is either
// taken as the file or left
// out, as the caller says: a package the manager unpacked itself keeps what
// its links point at, a folder copied on behalf of a plug-in does not carry
// files from elsewhere with it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qm::platform {

// The folder's entries in listing order. The whole listing or an error, never
// a part of it: a listing broken off half-way would pass for a folder with
// fewer entries.
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// What a copy does with a link to a file.
enum class FileLinks { kCopyTheFile, kLeaveOut };

// What a copy makes of an entry, judged without following it: a real folder
// is entered, a regular file copied, a link to a file as `links` says, and
// anything else (a link to a folder, a dangling link, a socket, nothing at
// all) is left out.
enum class TreeEntry { kFolder, kFile, kLeftOut };
TreeEntry tree_entry(const std::filesystem::path& entry, FileLinks links);

// The step of a copy that failed, for a caller that names it in its text.
enum class TreeCopyStep { kCreateFolder, kListFolder, kCreateParent, kCopyFile };

struct TreeCopy {
  FileLinks file_links = FileLinks::kLeaveOut;
  // A source that is a link to a folder is copied as that folder (a plug-in
  // folder linked in from a working copy); entries below still follow the rule.
  bool follow_source_link = false;
  // Called after each file copied.
  std::function<void()> on_file_copied;
  // Words a failure from its step and the system's text; without it the
  // error is the system's text alone.
  std::function<std::string(TreeCopyStep, std::string)> word_failure;
};

// Copies the file or folder tree `source` to `target`, creating the missing
// folders (the parent of a file too), replacing files already there and
// keeping what else is there. Empty folders are copied. A source that is left
// out (see tree_entry and follow_source_link), missing included, copies
// nothing and succeeds. The
// first failure ends the copy.
// A copied file keeps its read, write and execute bits, never its
// set-user-ID, set-group-ID or sticky bits: the copy is the running user's.
// A link where a file is to go is refused ("Too many levels of symbolic
// links"), never written through.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                 const TreeCopy& how = {});

// Creates the folder and its missing parents; an existing folder (or a link
// to one) is success, a file in the way is not.
Status create_folders(const std::filesystem::path& folder);

// Renames `from` to `to` in one step, replacing a file or an empty folder of
// that name; a link is moved as a link. Fails across file systems.
Status move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, unless something of that name exists already.
Status move_entry_without_replacing(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// Swaps the two entries in one step: at no moment is either name missing.
// Fails where the file system cannot (the system error text); both entries
// are then as they were.
Status exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b);

// Fault injection for tests of a failed copy (a full disk): called with each
// file's target before it is copied; an error fails the copy at that file
// as the system's error would.
using TreeCopyProbe = std::function<Status(const std::filesystem::path& target)>;
void set_tree_copy_probe_for_tests(TreeCopyProbe probe);

}  // namespace qm::platform
