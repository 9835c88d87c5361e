/*
 * Lists the media folder for the settings page and deletes the files picked from that list. The
 * listing walks the tree, turns files into records whose relative path doubles as their id, then
 * sorts them and adds up their sizes. The deletion takes such paths back as plain text, splits
 * them into names again and passes each to the platform layer, which judges where the file really
 * lies. Nothing is kept between the two calls, so a listed file may be gone by the time its path
 * comes back.
 */
#include "commands/storage/media_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/storage/storage_usage.h"
#include "platform/entry_walk.h"

namespace qm::commands::storage {
namespace {

// The category of each known extension; every other one is "其他".
constexpr std::pair<std::string_view, std::string_view> kCategoryOf[] = {
    {"jpg", "图片"},    {"png", "图片"},    {"gif", "图片"},    {"bmp", "图片"},
    {"svg", "图片"},    {"ico", "图片"},    {"jpeg", "图片"},   {"webp", "图片"},
    {"heic", "图片"},   {"heif", "图片"},   {"avif", "图片"},   {"tiff", "图片"},
    {"mp4", "视频"},    {"mov", "视频"},    {"m4v", "视频"},    {"avi", "视频"},
    {"mkv", "视频"},    {"flv", "视频"},    {"wmv", "视频"},    {"mpg", "视频"},
    {"webm", "视频"},   {"mpeg", "视频"},   {"mp3", "音频"},    {"wav", "音频"},
    {"ogg", "音频"},    {"m4a", "音频"},    {"aac", "音频"},    {"caf", "音频"},
    {"amr", "音频"},    {"flac", "音频"},   {"opus", "音频"},   {"md", "文档"},
    {"pdf", "文档"},    {"doc", "文档"},    {"xls", "文档"},    {"ppt", "文档"},
    {"txt", "文档"},    {"csv", "文档"},    {"docx", "文档"},   {"xlsx", "文档"},
    {"pptx", "文档"},   {"json", "文档"},   {"7z", "压缩包"},   {"gz", "压缩包"},
    {"zip", "压缩包"},  {"rar", "压缩包"},  {"tar", "压缩包"},
};

// A name as the page shows it: the bytes as UTF-8, anything else replaced,
// so that a listed path never names another file when it comes back.
std::string shown(std::string_view bytes) {
  return is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
}

// Builds the relative path from the converted folder and name. Folder "a/b" with name "c.PNG"
// gives the id "a/b/c.PNG" and extension "png"; an empty folder gives the name alone, without a
// leading "/".
MediaFileEntry media_entry(const platform::WalkedEntry& file) {
  auto folder = shown(file.folder);
  auto name = shown(file.name);
  auto relative = folder.empty() ? name : folder + "/" + name;
  // A name that is not valid UTF-8 is shown as the whole converted path, while its extension still
  // comes from the raw bytes, so the category can be right even then.
  return MediaFileEntry{
      .id = relative,
      .name = is_valid_utf8(file.name) ? std::string(file.name) : relative,
      .relative_path = relative,
      .directory = folder.empty() ? std::string("根目录") : folder,
      .category = std::string(media_category(media_extension(file.name))),
      .extension = media_extension(file.name),
      .size_bytes = file.metadata.size,
      .modified_ms = file.metadata.modified_ms,
  };
}

// A Windows drive prefix ("C:"): never a plain name, whatever the system.
bool has_drive_prefix(std::string_view name) {
  // Appending a name with a drive to a std::filesystem path on Windows can discard what stood
  // before it, which would lead out of the media folder.
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The names of a path the page sent, when every one is a plain name.
std::optional<std::filesystem::path> plain_relative_path(std::string_view text) {
  std::filesystem::path relative;
  std::size_t start = 0;
  // Each turn cuts off one name at the next "/" or "\": "a\b/c.png" yields "a", "b" and "c.png".
  while (true) {
    auto end = text.find_first_of("/\\", start);
    auto name = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                 : end - start);
    // An empty name comes from a leading, doubled or trailing separator, so "/x", "a//b" and "a/"
    // are all refused here, as is empty text.
    if (name.empty() || name == "." || name == ".." || has_drive_prefix(name))
      return std::nullopt;
    relative /= std::string(name);
    if (end == std::string_view::npos) return relative;
    start = end + 1;
  }
}

}  // namespace

std::string media_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // ".env" has no extension, while "a.tar.GZ" gives "gz". A name ending in a dot gives an empty
  // one further down.
  if (dot == std::string_view::npos || dot == 0) return {};
  auto extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return {};
  return ascii_lower(extension);
}

std::string_view media_category(std::string_view extension) {
  // The comparison is exact, so the caller must pass a lowered extension; an empty one matches no
  // row.
  for (const auto& [known, category] : kCategoryOf)
    if (known == extension) return category;
  return "其他";
}

bool media_file_order(const MediaFileEntry& a, const MediaFileEntry& b) {
  if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
  if (a.modified_ms != b.modified_ms) {
    // Reached only when the times differ, so at most one is missing here, and the file that has a
    // time goes first. Two missing times count as equal and leave the choice to the path.
    if (!a.modified_ms || !b.modified_ms) return a.modified_ms.has_value();
    return *a.modified_ms > *b.modified_ms;
  }
  return a.relative_path < b.relative_path;
}

Result<StorageMediaOverview> get_storage_media_overview() {
  auto root = media_dir();
  StorageMediaOverview overview{.root_path = path_text(root)};
  platform::walk_folder_tree(root, [&](const platform::WalkedEntry& entry) {
    using platform::EntryKind;
    if (entry.metadata.kind == EntryKind::kFolder || entry.metadata.kind == EntryKind::kLink)
      return;
    overview.files.push_back(media_entry(entry));
  });
  // Names that became alike through replaced bytes compare equal; the stable sort keeps those in
  // the order of the walk.
  std::ranges::stable_sort(overview.files, media_file_order);
  for (const auto& file : overview.files)
    overview.total_size_bytes = saturating_add(overview.total_size_bytes, file.size_bytes);
  overview.file_count = overview.files.size();
  return overview;
}

Result<std::string> delete_storage_media_files(const std::vector<std::string>& relative_paths) {
  if (relative_paths.empty()) return fail("请先选择要删除的媒体文件");
  auto root = media_dir();
  std::size_t deleted = 0;
  for (const auto& given : relative_paths) {
    auto text = trim(given);
    if (text.empty()) return fail("媒体文件路径不能为空");
    // System calls end a path at a NUL, so the text after it would be silently dropped and another
    // file could be meant.
    if (given.find('\0') != std::string::npos) return fail("媒体文件路径非法: {}", given);
    auto relative = plain_relative_path(text);
    if (!relative) return fail("媒体文件路径非法: {}", given);
    auto removed = platform::remove_file_inside(root, *relative);
    if (!removed)
      return fail("删除媒体文件失败 ({}): {}", path_text(root / *relative), removed.error());
    // Only a real removal raises the count: three paths of which one is already gone answer with
    // 2.
    switch (*removed) {
      case platform::InsideRemoval::kRemoved:
        ++deleted;
        break;
      case platform::InsideRemoval::kNotAFile:
        break;
      case platform::InsideRemoval::kOutside:
        return fail("媒体文件路径非法: {}", given);
    }
  }
  return fmt::format("已删除 {} 个媒体文件", deleted);
}

}  // namespace qm::commands::storage
