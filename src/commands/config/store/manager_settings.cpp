#include "commands/config/store/manager_settings.h"

#include "commands/config/store/json_files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {

Result<Json> read_manager_settings() {
  auto value = QM_TRY(read_json_file(shell::manager_settings_path()));
  if (!value || !value->is_object()) return Json::object();
  return std::move(*value);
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
  auto& stored = settings[kInstallerSection];
  if (stored.is_object() && section.is_object())
    stored.update(section);
  else
    stored = section;
  return write_manager_settings(settings);
}

void merge_manager_settings(Json& document, const Json& settings) {
  if (!settings.is_object() || settings.empty()) return;
  if (document.is_null()) document = Json::object();
  if (!document.is_object()) return;
  auto& meta = document["meta"];
  if (!meta.is_object()) meta = Json::object();
  meta["manager"] = settings;
}

}  // namespace qm::commands::config
