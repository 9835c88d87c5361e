/*
 * Reads metadata of files and folders, lists one folder or walks a whole tree, and removes a file
 * only if its folder really lies inside a given root. Below the starting folder, entries are
 * reached by single names relative to a folder already open and without following links, so a path
 * changed midway does not redirect the work. Listing and walking leave out what they cannot read
 * instead of reporting it.
 */
#include "platform/entry_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/folder_listing.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Expects the result of a stat that did not follow links, otherwise no link would be seen.
// Sockets, pipes and devices keep the default kind.
EntryMetadata metadata_of(const struct stat& st) {
  EntryMetadata metadata;
  if (S_ISLNK(st.st_mode))
    metadata.kind = EntryKind::kLink;
  else if (S_ISDIR(st.st_mode))
    metadata.kind = EntryKind::kFolder;
  else if (S_ISREG(st.st_mode))
    metadata.kind = EntryKind::kFile;
  if (metadata.kind == EntryKind::kFile) metadata.size = static_cast<std::uint64_t>(st.st_size);
  // Times before 1970 are left at the default, since a negative count would wrap to a huge
  // unsigned one. 5 s and 250,000,000 ns give 5250.
  if (st.st_mtim.tv_sec >= 0)
    metadata.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  metadata.owned_by_user = st.st_uid == ::getuid();
  return metadata;
}

UniqueFd open_folder(int parent_fd, const char* name, bool follow) {
  // O_NOFOLLOW guards only the last name of a path, which is why callers below a starting folder
  // pass one name at a time.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  return UniqueFd(::openat(parent_fd, name, flags));
}

// Visits a folder before its contents. The relative path is one buffer shared by all levels, empty
// at the top, and each level on the way down keeps a descriptor open.
void walk_open_folder(int folder_fd, std::string& relative,
                      const std::function<void(const WalkedEntry&)>& visit) {
  // A listing that failed part-way yields nothing: it would pass for a smaller folder.
  auto names = list_open_folder(folder_fd);
  if (!names) return;
  for (const auto& listed_name : *names) {
    const auto& name = listed_name.name;
    struct stat st;
    // An entry that vanished since the listing is skipped and the walk goes on.
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    auto metadata = metadata_of(st);
    visit(WalkedEntry{.folder = relative, .name = name, .metadata = metadata});
    if (metadata.kind != EntryKind::kFolder) continue;
    // Entered without following: a folder swapped for a link since the read
    // fails to open and yields nothing.
    auto inner = open_folder(folder_fd, name.c_str(), false);
    if (!inner) continue;
    // Remembers the length so the buffer can be cut back after the visit: a grows to a/b for the
    // inner folder and is a again for the next entry.
    auto kept = relative.size();
    if (!relative.empty()) relative += '/';
    relative += name;
    walk_open_folder(inner.get(), relative, visit);
    relative.resize(kept);
  }
}

// The real path of an existing path, every link resolved; none when it
// cannot be resolved.
std::optional<fs::path> real_path(const fs::path& path) {
  // realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// `inner`'s names below `root` when it is `root` or lies in it; both are real
// paths. None when it lies elsewhere.
std::optional<std::vector<std::string>> names_below(const fs::path& root, const fs::path& inner) {
  // Compares whole names, not characters: below /srv/a, the path /srv/a/b/c gives b and c, while
  // /srv/ab gives none. Equal paths give an empty list.
  auto root_it = root.begin();
  auto inner_it = inner.begin();
  for (; root_it != root.end(); ++root_it, ++inner_it) {
    // A root that ends in a separator ("/") has an empty last name.
    if (root_it->empty()) break;
    if (inner_it == inner.end() || *inner_it != *root_it) return std::nullopt;
  }
  std::vector<std::string> names;
  for (; inner_it != inner.end(); ++inner_it)
    if (!inner_it->empty()) names.push_back(inner_it->string());
  return names;
}

}  // namespace

std::optional<EntryMetadata> entry_metadata(const fs::path& path) {
  struct stat st;
  // lstat describes a link itself, so a dangling link still has metadata.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return metadata_of(st);
}

std::vector<ListedEntry> list_folder_entries(const fs::path& folder, StartLink start) {
  std::vector<ListedEntry> listed;
  if (folder.empty()) return listed;
  // The choice to follow applies to the starting folder only; links inside it are listed as links.
  auto fd = open_folder(AT_FDCWD, folder.c_str(), start == StartLink::kFollowed);
  if (!fd) return listed;
  auto names = list_open_folder(fd.get());
  if (!names) return listed;
  for (const auto& listed_name : *names) {
    const auto& name = listed_name.name;
    struct stat st;
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    listed.push_back(ListedEntry{.path = folder / name, .metadata = metadata_of(st)});
  }
  return listed;
}

void walk_folder_tree(const fs::path& folder,
                      const std::function<void(const WalkedEntry&)>& visit) {
  if (folder.empty()) return;
  auto fd = open_folder(AT_FDCWD, folder.c_str(), false);
  if (!fd) return;
  std::string relative;
  walk_open_folder(fd.get(), relative, visit);
}

// Resolves the root and the file's folder, checks that one contains the other, then descends again
// by descriptor and removes the file there. The file's own name is not resolved, so a link in its
// place is refused, not followed.
Result<InsideRemoval> remove_file_inside(const fs::path& root, const fs::path& relative) {
  auto target = root / relative;
  auto name = target.filename();
  // A path ending in a slash has an empty file name; like the two dot names, it can only mean a
  // folder.
  if (name.empty() || name == "." || name == "..") return InsideRemoval::kNotAFile;
  auto found = entry_metadata(target);
  if (!found || found->kind == EntryKind::kFolder || found->kind == EntryKind::kLink)
    return InsideRemoval::kNotAFile;

  auto real_root = real_path(root);
  auto real_folder = real_path(target.parent_path());
  if (!real_root || !real_folder) return InsideRemoval::kOutside;
  auto below = names_below(*real_root, *real_folder);
  if (!below) return InsideRemoval::kOutside;

  // Down from the root by real names only: any link met now was put there
  // after the folder was resolved.
  auto folder = open_folder(AT_FDCWD, real_root->c_str(), false);
  if (!folder) return InsideRemoval::kOutside;
  for (const auto& step : *below) {
    auto inner = open_folder(folder.get(), step.c_str(), false);
    // A folder that has vanished means there is no file to remove; any other failure, such as a
    // link in its place, counts as outside.
    if (!inner) return errno == ENOENT ? InsideRemoval::kNotAFile : InsideRemoval::kOutside;
    folder = std::move(inner);
  }
  struct stat st;
  // Repeats the first check on the folder actually reached, because the entry may have been
  // replaced in the meantime.
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
      S_ISLNK(st.st_mode))
    return InsideRemoval::kNotAFile;
  // With no flags unlinkat does not remove folders. A file already gone is reported as no file,
  // not as a failure.
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0) {
    if (errno == ENOENT) return InsideRemoval::kNotAFile;
    return fail(last_system_error_text());
  }
  return InsideRemoval::kRemoved;
}

}  // namespace qm::platform
