/*
 * Copies files and folder trees, and lists, creates, renames and swaps entries. A copy starts in
 * copy_tree, which settles how the top is treated; from there copy_entry and copy_folder call each
 * other down the tree, with tree_entry deciding what is a folder, what is a file and what is
 * passed over. The first failure ends the copy and travels back up as text, worded by the caller's
 * callback if there is one; what was already copied stays in place.
 */
#include "platform/file_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/linux/copied_permissions.h"
#include "platform/linux/regular_file.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBufferBytes = 256 * 1024;

// One probe serves the whole process, and access to it is not locked, so it must not be replaced
// while a copy is running. An empty probe means that copies run undisturbed.
TreeCopyProbe& copy_probe() {
  static TreeCopyProbe probe;
  return probe;
}

std::unexpected<std::string> step_failed(const TreeCopy& how, TreeCopyStep step, std::string text) {
  return fail(how.word_failure ? how.word_failure(step, std::move(text)) : std::move(text));
}

// Copies one regular file over whatever file is at `target`. The source is
// opened without waiting, so that a FIFO put in its place is refused rather
// than waited on, and without following a link unless the caller takes links
// to files as the file; the target is never written through a link. The copy
// has the source's bits as copied_permissions keeps them from its first write
// on (an older file in the way, too).
Status copy_one_file(const fs::path& source, const fs::path& target, FileLinks links) {
  int follow = links == FileLinks::kCopyTheFile ? 0 : O_NOFOLLOW;
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow));
  if (!in) return fail(last_system_error_text());
  QM_TRY_STATUS(check_regular_file(in.get()));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return fail(last_system_error_text());
  // Without O_TRUNC the old content survives until the check below has shown that source and
  // target differ. A newly created file starts as 0600, so others cannot open it before its final
  // mode is set.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return fail(last_system_error_text());
  // Emptying the target would empty a source that is the same file.
  struct stat existing {};
  if (::fstat(out.get(), &existing) != 0) return fail(last_system_error_text());
  if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino)
    return fail(system_error_text(EEXIST));
  // An older, longer target has to be emptied: writing 4 bytes over 10 would otherwise leave the
  // last 6 behind.
  if (::fchmod(out.get(), copied_permissions(info.st_mode)) != 0 || ::ftruncate(out.get(), 0) != 0)
    return fail(last_system_error_text());
  // Each thread allocates its buffer once and reuses it for later files, so copies on different
  // threads never share one.
  thread_local std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]);
  for (;;) {
    auto n = ::read(in.get(), buffer.get(), kCopyBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_system_error_text());
    if (n == 0) break;
    QM_TRY_STATUS(
        write_all(out.get(), std::string_view(buffer.get(), static_cast<std::size_t>(n))));
  }
  // The descriptor is released first so that its owner does not close it a second time. Closing by
  // hand lets an error reported only at this point still fail the copy.
  if (::close(out.release()) != 0) return fail(last_system_error_text());
  return ok();
}

Status copy_entry(const fs::path& source, const fs::path& target, const TreeCopy& how);

Status copy_folder(const fs::path& source, const fs::path& target, const TreeCopy& how) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return step_failed(how, TreeCopyStep::kCreateFolder, system_error_text(error));
  auto entries = list_folder(source);
  if (!entries) return step_failed(how, TreeCopyStep::kListFolder, std::move(entries).error());
  for (const auto& entry : *entries)
    QM_TRY_STATUS(copy_entry(entry, target / entry.filename(), how));
  return ok();
}

Status copy_entry(const fs::path& source, const fs::path& target, const TreeCopy& how) {
  switch (tree_entry(source, how.file_links)) {
    case TreeEntry::kLeftOut:
      return ok();
    case TreeEntry::kFolder:
      return copy_folder(source, target, how);
    case TreeEntry::kFile:
      break;
  }
  // The probe runs before the target is opened, so an injected failure leaves an existing target
  // untouched.
  if (copy_probe())
    if (auto injected = copy_probe()(target); !injected)
      return step_failed(how, TreeCopyStep::kCopyFile, std::move(injected).error());
  if (auto copied = copy_one_file(source, target, how.file_links); !copied)
    return step_failed(how, TreeCopyStep::kCopyFile, std::move(copied).error());
  if (how.on_file_copied) how.on_file_copied();
  return ok();
}

}  // namespace

Result<std::vector<fs::path>> list_folder(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  // A listing that breaks off partway gives the error, not the entries gathered so far.
  if (error) return fail(system_error_text(error));
  return entries;
}

// Judges the entry itself first, so a link to a folder is left out in either mode, which also
// keeps a copy from circling through links. With kCopyTheFile a link counts as a file only if it
// leads to a regular one; dangling links, devices, FIFOs and entries whose status cannot be read
// are left out.
TreeEntry tree_entry(const fs::path& entry, FileLinks links) {
  std::error_code error;
  auto own = fs::symlink_status(entry, error);
  if (error) return TreeEntry::kLeftOut;
  if (fs::is_directory(own)) return TreeEntry::kFolder;
  if (fs::is_regular_file(own)) return TreeEntry::kFile;
  if (links == FileLinks::kCopyTheFile && fs::is_symlink(own) &&
      fs::is_regular_file(fs::status(entry, error)) && !error)
    return TreeEntry::kFile;
  return TreeEntry::kLeftOut;
}

Status copy_tree(const fs::path& source, const fs::path& target, const TreeCopy& how) {
  std::error_code followed;
  // Only the top may be a link to a folder, and only on request; copy_entry would leave such a
  // link out.
  if (how.follow_source_link && fs::is_directory(fs::status(source, followed)) && !followed)
    return copy_folder(source, target, how);
  // Below the top, a file's folder was made by the copy of its folder.
  if (tree_entry(source, how.file_links) == TreeEntry::kFile) {
    if (auto parent = target.parent_path(); !parent.empty()) {
      std::error_code error;
      fs::create_directories(parent, error);
      if (error) {
        auto text = system_error_text(error);
        return fail(how.word_failure ? how.word_failure(TreeCopyStep::kCreateParent, text) : text);
      }
    }
  }
  return copy_entry(source, target, how);
}

Status create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(system_error_text(error));
  return ok();
}

// An existing file at the new name is replaced in one step. The kernel does not rename across file
// systems, so such a move fails rather than turning into a copy.
Status move_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_system_error_text());
  return ok();
}

// The kernel tests for an existing target and renames in one step, so no other process can slip a
// file in between, as it could after a separate check.
Status move_entry_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return fail(last_system_error_text());
  return ok();
}

// Both entries must exist; they trade names in one step, so neither name is missing at any moment.
Status exchange_entries(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return fail(last_system_error_text());
  return ok();
}

void set_tree_copy_probe_for_tests(TreeCopyProbe probe) {
  copy_probe() = std::move(probe);
}

}  // namespace qm::platform
