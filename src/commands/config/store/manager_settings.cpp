/*
 * Loads and replaces the settings file, and moves settings in and out of a configuration document
 * held in memory. Both store_installer_section and read_shown_manager_settings build on
 * read_manager_settings, so the link check comes before any reading of the JSON. The take
 * functions and merge_manager_settings change just the document they are given and leave saving it
 * to the caller.
 */
#include "commands/config/store/manager_settings.h"

#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "commands/config/store/json_files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {

namespace {

// Looks at the name itself without following it, so a dangling link counts too; a missing file
// gives false.
bool link_at_name(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(file, error));
}

}  // namespace

Result<Json> read_manager_settings() {
  auto file = shell::manager_settings_path();
  if (link_at_name(file))
    return fail(
        "manager-settings.json 是一个链接 ({})，管理器不经链接读写自己的设置：请删除它"
        "（设置将从空白开始），或换成它所指的文件",
        file.string());
  auto value = QM_TRY(read_json_file(file));
  if (!value || !value->is_object()) return Json::object();
  return std::move(*value);
}

Result<std::optional<Json>> read_shown_manager_settings() {
  auto settings = read_manager_settings();
  if (settings) return std::optional<Json>(std::move(*settings));
  // Looking at the name again tells the link refusal apart from a read or parse failure, which is
  // passed on.
  if (!link_at_name(shell::manager_settings_path())) return fail(std::move(settings).error());
  log::get(log::kConfig).warn("[管理器设置] {}", settings.error());
  return std::optional<Json>();
}

Status write_manager_settings(const Json& value) {
  return write_json_file(shell::manager_settings_path(), value.is_object() ? value : Json::object(),
                         platform::FileSecrecy::kSecret);
}

std::optional<Json> take_manager_settings(Json& document) {
  if (!document.is_object()) return std::nullopt;
  auto meta = document.find("meta");
  if (meta == document.end() || !meta->is_object()) return std::nullopt;
  std::optional<Json> taken;
  if (auto manager = meta->find("manager"); manager != meta->end()) {
    // The value is moved out before the erase, which invalidates the iterator.
    taken = std::move(*manager);
    meta->erase(manager);
  }
  if (meta->empty()) document.erase(meta);
  return taken;
}

std::optional<Json> take_installer_section(Json& document) {
  if (!document.is_object()) return std::nullopt;
  auto section = document.find(kInstallerSection);
  if (section == document.end()) return std::nullopt;
  Json taken = std::move(*section);
  document.erase(section);
  return taken;
}

Status store_installer_section(const Json& section) {
  auto settings = QM_TRY(read_manager_settings());
  // A missing key is inserted here as null, so a first store takes the replacing branch below.
  auto& stored = settings[kInstallerSection];
  if (stored.is_object() && section.is_object())
    stored.update(section);
  else
    stored = section;
  return write_manager_settings(settings);
}

void merge_manager_settings(Json& document, const Json& settings) {
  // Empty settings return early, so a `meta.manager` already in the document stays.
  if (!settings.is_object() || settings.empty()) return;
  if (document.is_null()) document = Json::object();
  if (!document.is_object()) return;
  auto& meta = document["meta"];
  if (!meta.is_object()) meta = Json::object();
  meta["manager"] = settings;
}

}  // namespace qm::commands::config
