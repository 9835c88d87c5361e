#include "commands/packages/trash_removal.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/packages/package_timings.h"
#include "commands/packages/staging.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"

namespace qm::commands::packages {
namespace {

namespace fs = std::filesystem;

// The path without "." and ".." steps and without a trailing separator.
fs::path normal_form(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// `a` is `b` or one of its ancestors, compared step by step.
bool contains_or_equals(const fs::path& a, const fs::path& b) {
  return std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first == a.end();
}

// `text` with every `from` replaced by `to`.
std::string renamed_in_text(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string trash_entry_name(const fs::path& folder) {
  auto name = folder.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "openclaw";
  return fmt::format("{}-{}", name, local_stamp_millis());
}

}  // namespace

Status check_removable(const fs::path& folder) {
  if (!folder.is_absolute()) return fail("拒绝删除相对路径: {}", path_text(folder));
  auto normal = normal_form(folder);
  // The folder as written, and with the links above it resolved (its own
  // last step is never followed by the removal).
  std::vector<fs::path> forms{normal};
  std::error_code error;
  if (auto parent = fs::weakly_canonical(normal.parent_path(), error); !error)
    forms.push_back(normal_form(parent / normal.filename()));
  std::vector<fs::path> homes;
  if (auto home = platform::home_dir(); home && home->is_absolute()) {
    homes.push_back(normal_form(*home));
    if (auto real = fs::weakly_canonical(*home, error); !error) homes.push_back(normal_form(real));
  }
  for (const auto& form : forms) {
    bool protected_folder =
        form == form.root_path() || std::ranges::any_of(homes, [&](const fs::path& home) {
          return contains_or_equals(form, home);
        });
    if (protected_folder) return fail("拒绝删除根目录或用户主目录: {}", path_text(folder));
  }
  return ok();
}

Status remove_dir_recursive(const fs::path& path) {
  if (!platform::path_exists(path)) return ok();
  return platform::remove_entry_tree(path);
}

Result<fs::path> trash_folder() {
  auto trash =
      QM_TRY_CONTEXT(installer_temp_root(), "创建卸载临时目录失败") / "quenlow-uninstall-trash";
  QM_TRY_CONTEXT(platform::create_folders(trash), "创建卸载临时目录失败");
  return trash;
}

Status remove_dir_via_trash(const fs::path& folder) {
  QM_TRY_STATUS(check_removable(folder));
  auto source = normal_form(folder);
  if (!platform::path_exists(source)) return ok();
  auto trash = QM_TRY(trash_folder());
  auto target = trash / trash_entry_name(source);
  // Something holds the folder, or the name is taken: deleted where it is.
  // A mount point cannot be renamed, and a removal starting at it would run
  // on the mounted file system itself: it is left whole.
  if (!platform::move_entry_without_replacing(source, target)) {
    target = source;
    if (auto mount = platform::is_mount_point(source); mount && *mount)
      return fail("{}{}", platform::kMountsKeptText, source.string());
  }

  auto timings = package_timings();
  std::string last_error;
  for (int attempt = 0; attempt < timings.removal_attempts; ++attempt) {
    auto removed = platform::remove_folder_tree(target);
    if (removed) return ok();
    last_error = std::move(removed).error();
    if (last_error.starts_with(platform::kMountsKeptText)) {
      // The mount goes back with what holds it to where its user knows it.
      if (target != source && platform::move_entry_without_replacing(target, source))
        last_error = renamed_in_text(last_error, target.string(), source.string());
      return fail(std::move(last_error));
    }
    std::this_thread::sleep_for(timings.removal_pause);
  }
  auto fallback = remove_dir_recursive(target);
  if (fallback) return ok();
  return fail("{}；兼容清理也失败：{}", last_error, fallback.error());
}

}  // namespace qm::commands::packages
