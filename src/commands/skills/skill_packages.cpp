/*
 * Turns a skill archive into a plain bundle folder, and reads such a folder into registry rows.
 * Unpacking fills a work folder beside the final one and swaps it in only when complete. Reading
 * goes through one folder walk: it hands each file to a visitor, which picks out the `SKILL.md`
 * files, loads them within a size limit and parses their front matter. The functions share no
 * state but the folders on disk, and the first error ends an unpacking or a walk.
 */
#include "commands/skills/skill_packages.h"

#include <fmt/format.h>

#include <vector>

#include "base/text.h"
#include "commands/packages/archive_extraction.h"
#include "commands/packages/package_timings.h"
#include "commands/packages/staging.h"
#include "commands/skills/skill_rules.h"
#include "platform/bounded_read.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "platform/zip_archive.h"
#include "utils/shell/locations.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

// The texts of a failed unpacking. Paths inside the work folder are shown at
// the place the bundle takes once complete.
platform::ZipWording bundle_wording(const fs::path& archive, const fs::path& work,
                                    const fs::path& bundle) {
  // The archive path and both folder texts are captured by value, since the returned function
  // outlives this call's reference parameters.
  return [archive, work = path_text(work), bundle = path_text(bundle)](
             platform::ZipStep step, const std::string& subject, const std::string& cause) {
    auto shown = subject;
    // A failure at `<work>/a/SKILL.md` is reported as `<bundle>/a/SKILL.md`; the work folder is
    // removed after a failure, so its own path would lead the user nowhere.
    if (shown.starts_with(work)) shown = bundle + shown.substr(work.size());
    switch (step) {
      case platform::ZipStep::kOpen:
        return fmt::format("打开 zip 文件 {} 失败: {}", path_text(archive), cause);
      case platform::ZipStep::kReadDirectory:
        return fmt::format("读取 zip 文件 {} 失败: {}", path_text(archive), cause);
      case platform::ZipStep::kReadEntry:
        return fmt::format("读取 zip 条目失败: {}", cause);
      case platform::ZipStep::kUnsafeName:
        return fmt::format("zip 中包含不安全路径: {}", subject);
      case platform::ZipStep::kCreateFolder:
        return fmt::format("创建目录失败 {}: {}", shown, cause);
      case platform::ZipStep::kCreateFile:
        return fmt::format("创建文件失败 {}: {}", shown, cause);
      case platform::ZipStep::kWriteFile:
        return fmt::format("写入文件失败 {}: {}", shown, cause);
    }
    return cause;
  };
}

// A link whose target is gone counts as present too: `is_symlink` looks at the link itself. An
// error while asking counts as no link.
bool exists_or_link(const fs::path& path) {
  std::error_code error;
  return platform::path_exists(path) || fs::is_symlink(path, error);
}

// Puts the complete folder `work` in the place of `target` in one step and
// deletes what was there afterwards.
Status swap_in_bundle(const fs::path& work, const fs::path& target) {
  if (!exists_or_link(target)) return platform::move_entry(work, target);
  // A failed exchange returns here, before the removal below, which must only ever meet the older
  // bundle.
  QM_TRY_STATUS(platform::exchange_entries(work, target));
  // `work` now holds the older bundle; the new one is already in place.
  (void)platform::remove_entry_tree(work);
  // A failed removal does not fail the installation: the new bundle is in place, and at worst the
  // older one stays behind under the work name.
  return ok();
}

// The line must start with `key`, as its length is cut off unchecked. All quotes at either end go,
// paired or not: `name: "Foo"` gives `Foo`. The result is a view into `line`, so callers copy it.
std::string_view front_matter_value(std::string_view line, std::string_view key) {
  auto value = trim(line.substr(key.size()));
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return value;
}

}  // namespace

fs::path skill_bundles_dir() {
  return shell::openclaw_state_dir() / "local-skill-bundles";
}

Result<fs::path> unpack_skill_archive(const fs::path& archive) {
  // `my.tool.zip` is slugged from `my.tool`. Names that give the same slug share one bundle
  // folder, where the later archive replaces the earlier. A name that is not UTF-8 is refused like
  // one with an empty slug.
  auto stem = archive.filename().stem().native();
  auto name = is_valid_utf8(stem) ? skill_slug(stem) : std::string();
  if (name.empty()) return fail("无法从 zip 文件名推断 bundle 名称: {}", path_text(archive));
  auto bundles = skill_bundles_dir();
  auto bundle = bundles / name;
  auto work = packages::unique_staging_path(bundles, "unpacking-" + name);
  if (auto made = platform::create_folders(work); !made)
    return fail("创建 bundle 目录失败 {}: {}", path_text(bundle), made.error());
  // The installer's limit: a small archive of zeros must not fill the disk.
  auto limit = packages::package_timings().unpacked_archive_bytes;
  auto unpacked = platform::extract_zip(
      archive, work, {}, platform::ZipLimit{limit, packages::too_large_text(limit, archive)},
      bundle_wording(archive, work, bundle));
  // A failed swap is stored in `unpacked`, so that both kinds of failure pass through the one
  // clean-up below.
  if (unpacked) {
    if (auto swapped = swap_in_bundle(work, bundle); !swapped)
      unpacked = fail("清理旧 bundle 目录失败 {}: {}", path_text(bundle), swapped.error());
  }
  if (!unpacked) {
    (void)platform::remove_entry_tree(work);
    return fail(std::move(unpacked).error());
  }
  return bundle;
}

Status walk_package_files(const fs::path& folder,
                          const std::function<Status(const fs::path& file)>& visit) {
  // An explicit stack keeps deeply nested folders from using up the call stack.
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    auto current = std::move(stack.back());
    stack.pop_back();
    auto entries = platform::list_folder(current);
    if (!entries) return fail("读取目录 {} 失败: {}", path_text(current), entries.error());
    for (auto& entry : *entries) {
      switch (platform::tree_entry(entry, platform::FileLinks::kLeaveOut)) {
        case platform::TreeEntry::kFolder:
          stack.push_back(std::move(entry));
          break;
        case platform::TreeEntry::kFile:
          QM_TRY_STATUS(visit(entry));
          break;
        case platform::TreeEntry::kLeftOut:
          break;
      }
    }
  }
  return ok();
}

// A `SKILL.md` directly in `folder` counts as well, with the id taken from that folder's own name.
// One unreadable `SKILL.md` fails the whole search.
Result<std::map<std::string, LocalSkillRegistryEntry>> find_package_skills(const fs::path& folder) {
  std::map<std::string, LocalSkillRegistryEntry> found;
  QM_TRY_STATUS(walk_package_files(folder, [&](const fs::path& file) -> Status {
    if (file.filename() != "SKILL.md") return ok();
    auto holder = file.parent_path().filename().native();
    auto id = is_valid_utf8(holder) ? skill_slug(holder) : std::string();
    // Skipped before reading, so a file that could give no id cannot fail the search either.
    if (id.empty()) return ok();
    auto content = read_skill_file(file);
    if (!content) return fail("读取 {} 失败: {}", path_text(file), content.error());
    // Folders in different places may give the same id; the one visited last wins.
    found.insert_or_assign(id, local_skill_entry_from_skill_md(*content, id));
    return ok();
  }));
  return found;
}

Result<std::string> read_skill_file(const fs::path& file) {
  constexpr std::size_t kSkillFileLimitBytes = std::size_t{4} << 20;
  return platform::read_file_up_to(file, kSkillFileLimitBytes, platform::LinkAtName::kRefuse);
}

// Reads line by line, not as full YAML: a value must stand on its key's line, indented keys match
// too, and a repeated key takes its last value.
LocalSkillRegistryEntry local_skill_entry_from_skill_md(std::string_view content,
                                                        std::string_view id) {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::size_t start = 0;
  bool first = true;
  // `start` may equal the size, which gives one last empty line; after a final line without a
  // newline it is size + 1, which ends the loop.
  while (start <= content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    auto line = trim(content.substr(start, end - start));
    start = end + 1;
    // Without `---` as the very first line there is no front matter, and both defaults apply.
    if (first) {
      if (line != "---") break;
      first = false;
      continue;
    }
    // Stops at the closing marker, so that a `name:` in the body below is not taken for the
    // skill's.
    if (line == "---") break;
    if (line.starts_with("name:")) {
      name = std::string(front_matter_value(line, "name:"));
    } else if (line.starts_with("description:")) {
      description = std::string(front_matter_value(line, "description:"));
    }
  }
  // The defaults replace missing keys only; a bare `name:` gives an empty name.
  return LocalSkillRegistryEntry{
      .id = std::string(id),
      .name = name.value_or(std::string(id)),
      .description = description.value_or("本地自定义技能"),
      .icon = std::string(kDefaultLocalSkillIcon),
      .source_path = std::nullopt,
  };
}

}  // namespace qm::commands::skills
