#include "platform/file_tree.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <utility>

#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TreeCopyProbe& copy_probe() {
  static TreeCopyProbe probe;
  return probe;
}

std::unexpected<std::string> step_failed(const TreeCopy& how, TreeCopyStep step, std::string text) {
  return fail(how.word_failure ? how.word_failure(step, std::move(text)) : std::move(text));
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
  if (copy_probe())
    if (auto injected = copy_probe()(target); !injected)
      return step_failed(how, TreeCopyStep::kCopyFile, std::move(injected).error());
  std::error_code error;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return step_failed(how, TreeCopyStep::kCopyFile, system_error_text(error));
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
  if (error) return fail(system_error_text(error));
  return entries;
}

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

Status move_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_system_error_text());
  return ok();
}

Status move_entry_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return fail(last_system_error_text());
  return ok();
}

Status exchange_entries(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return fail(last_system_error_text());
  return ok();
}

void set_tree_copy_probe_for_tests(TreeCopyProbe probe) {
  copy_probe() = std::move(probe);
}

}  // namespace qm::platform
