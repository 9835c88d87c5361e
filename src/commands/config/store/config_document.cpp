#include "commands/config/store/config_document.h"

#include <functional>
#include <vector>

#include <fmt/format.h>

#include "base/json_order.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_includes.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/json_files.h"
#include "commands/config/store/manager_settings.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

Result<Json5Document> read_config_file() {
  auto file = shell::openclaw_config_path();
  if (!platform::path_exists(file)) return Json5Document{.value = Json::object()};
  auto text = read_openclaw_config_text();
  if (!text) return fail("读取配置文件失败: {}", text.error());
  if (!*text) return fail("读取配置文件失败: openclaw.json 超过 {} 字节", kConfigFileLimitBytes);
  auto read = read_json5(**text);
  if (!read) return fail("解析配置文件失败: {}", read.error().text);
  return std::move(*read);
}

bool has_manager_settings(const Json& document) {
  if (!document.is_object()) return false;
  if (document.contains(kInstallerSection)) return true;
  auto meta = document.find("meta");
  return meta != document.end() && meta->is_object() && meta->contains("manager");
}

// What the bundled-discovery migration does to a document.
enum class BundledDiscovery { kLeave, kAdd, kRemove };

// The value the migration writes; a leftover of it is what it removes.
constexpr std::string_view kBundledDiscoveryValue = "compat";

BundledDiscovery bundled_discovery_step(const Json& document) {
  if (!document.is_object()) return BundledDiscovery::kLeave;
  auto plugins = document.find("plugins");
  if (plugins == document.end() || !plugins->is_object()) return BundledDiscovery::kLeave;
  auto allow = plugins->find("allow");
  bool wanted = allow != plugins->end() && allow->is_array() && !allow->empty();
  auto present = plugins->find("bundledDiscovery");
  bool missing = present == plugins->end();
  bool leftover = !missing && *present == kBundledDiscoveryValue;
  if (!(wanted && missing) && !leftover) return BundledDiscovery::kLeave;
  // Releases after 2026.5 refuse the key, and with it the whole file; an
  // unknown release gets nothing until one answers.
  auto known = openclaw_schema_has_key({"plugins", "bundledDiscovery"});
  if (!known) return BundledDiscovery::kLeave;
  if (*known) return wanted && missing ? BundledDiscovery::kAdd : BundledDiscovery::kLeave;
  return leftover ? BundledDiscovery::kRemove : BundledDiscovery::kLeave;
}

// OpenClaw accepts the file without the key, so it is no reason to write:
// it waits in memory for the user's next save that changes the file, and
// opening a page never turns a hand-written file into plain JSON.
void add_bundled_discovery(Json& document) {
  document["plugins"]["bundledDiscovery"] = kBundledDiscoveryValue;
}

Result<Json> read_and_migrate() {
  auto [document, had_comments] = QM_TRY(read_config_file());
  // The migrations written at once mend a file OpenClaw refuses, or move
  // settings to the file the manager reads them from. Such a rewrite turns
  // a hand-written file into JSON: its comments go, and the log says so once.
  auto rewrite = [&, comments = had_comments]() mutable -> Status {
    if (comments)
      log::get(log::kConfig).warn("[配置] 迁移 openclaw.json 时已按标准 JSON 写入，原有注释已丢失");
    comments = false;
    return write_openclaw_config(document);
  };
  if (auto settings = take_manager_settings(document)) {
    QM_TRY_STATUS(write_manager_settings(*settings));
    QM_TRY_STATUS(rewrite());
  }
  if (auto installer = take_installer_section(document)) {
    QM_TRY_STATUS(store_installer_section(*installer));
    QM_TRY_STATUS(rewrite());
  }
  switch (bundled_discovery_step(document)) {
    case BundledDiscovery::kAdd:
      add_bundled_discovery(document);
      break;
    case BundledDiscovery::kRemove:
      document["plugins"].erase("bundledDiscovery");
      QM_TRY_STATUS(rewrite());
      break;
    case BundledDiscovery::kLeave:
      break;
  }
  return document;
}

}  // namespace

Result<std::optional<std::string>> read_openclaw_config_text() {
  return platform::read_file_within(shell::openclaw_config_path(), kConfigFileLimitBytes);
}

namespace {

// openclaw.json as written and migrated, its includes not followed.
Result<Json> load_authored_config() {
  if (config_write_lock_held_here()) return read_and_migrate();
  auto document = QM_TRY(read_config_file()).value;
  // The schema question may run `openclaw` for seconds: it is asked before
  // the lock is taken, and answered from memory under it.
  auto bundled_discovery = bundled_discovery_step(document);
  if (!has_manager_settings(document) && bundled_discovery != BundledDiscovery::kRemove) {
    take_manager_settings(document);  // drops an empty `meta`, as the migration would
    if (bundled_discovery == BundledDiscovery::kAdd) add_bundled_discovery(document);
    return document;
  }
  auto guard = lock_config_write();
  return read_and_migrate();
}

// openclaw.json as written, before any migration; none when it is missing or
// cannot be read.
std::optional<Json> stored_authored_config() {
  if (!platform::path_exists(shell::openclaw_config_path())) return std::nullopt;
  auto read = read_config_file();
  if (!read) return std::nullopt;
  return std::move(read->value);
}

Result<IncludeSplit> split_for_save(const Json& document) {
  auto authored = stored_authored_config();
  if (!authored) return IncludeSplit{.for_file = document, .writes = {}};
  return split_config_includes(document, *authored, shell::openclaw_config_path());
}

}  // namespace

Result<Json> load_openclaw_config() {
  return resolve_config_includes(QM_TRY(load_authored_config()), shell::openclaw_config_path());
}

Result<Json> load_openclaw_config_key(const std::string& key) {
  auto document = QM_TRY(read_config_file()).value;
  return resolve_config_key(document, shell::openclaw_config_path(), key);
}

void install_gateway_section_reader() {
  shell::set_gateway_section_reader([]() -> std::optional<Json> {
    auto section = load_openclaw_config_key("gateway");
    if (!section) return std::nullopt;
    return std::move(*section);
  });
}

Result<Json> config_as_release_judges(const Json& document) {
  QM_TRY(split_for_save(document));
  return document;
}

Result<std::optional<Json>> config_as_openclaw_reads() {
  if (!platform::path_exists(shell::openclaw_config_path())) return std::optional<Json>();
  auto authored = QM_TRY(read_config_file()).value;
  return std::optional<Json>(
      QM_TRY(resolve_config_includes(authored, shell::openclaw_config_path())));
}

std::optional<Json> read_config_as_openclaw_reads() {
  auto read = config_as_openclaw_reads();
  if (!read) return std::nullopt;
  return std::move(*read);
}

ConfigFileText inspect_openclaw_config_text() {
  auto file = shell::openclaw_config_path();
  if (!platform::path_exists(file)) return {};
  auto text = read_openclaw_config_text();
  if (!text) return {.refused_by_openclaw = true};
  // Too large for the manager is not refused by OpenClaw: the load refuses
  // the change, and the file is never set aside.
  if (!*text) return {};
  auto read = read_json5(**text);
  if (read) return {.has_comments = read->has_comments};
  return {.refused_by_openclaw = read.error().kind == Json5Refusal::kNotJson5};
}

namespace {

// The file's keys in the order the user keeps them; none for a file that is
// missing or cannot be read (then the keys are written sorted).
std::optional<OrderedJson> key_order_of_file(const std::filesystem::path& file) {
  if (!platform::path_exists(file)) return std::nullopt;
  auto text = read_openclaw_config_text();
  if (!text || !*text) return std::nullopt;
  auto read = read_json5_ordered(**text);
  if (!read) return std::nullopt;
  return std::move(read->value);
}

}  // namespace

namespace {

// Puts the staged files in place in order; when one fails, those already in
// place get their old bytes back, so the save lands whole or not at all as far
// as the files allow. The failure names the file that failed, and any file
// that could not be put back.
Status commit_together(std::vector<platform::StagedFile>& staged,
                       const std::function<std::string(std::size_t, const std::string&)>& failed) {
  for (std::size_t i = 0; i < staged.size(); ++i) {
    auto committed = staged[i].commit(i + 1 < staged.size());
    if (committed) continue;
    auto error = failed(i, committed.error());
    for (std::size_t back = i; back-- > 0;)
      if (auto reverted = staged[back].revert(); !reverted)
        error += fmt::format("；{} 已写入新内容，未能恢复: {}", staged[back].target().string(),
                             reverted.error());
    return fail(std::move(error));
  }
  return ok();
}

}  // namespace

Status write_openclaw_config(const Json& next) {
  // Copies that a killed check left beside the file hold every token: every
  // process that writes it sweeps them (the log-on autostart and the service
  // host may run for days without a window's start).
  remove_leftover_release_check_copies();
  auto split = QM_TRY(split_for_save(next));
  // Every file is written beside its target before any is put in place.
  std::vector<platform::StagedFile> staged;
  for (const auto& write : split.writes) staged.push_back(QM_TRY(stage_included_section(write)));
  auto failed = [&](std::size_t i, const std::string& error) {
    if (i < split.writes.size())
      return fmt::format("写入 $include 文件失败 ({}): {}", split.writes[i].file.string(), error);
    return fmt::format("写入配置文件失败: {}", error);
  };
  // A change that lay wholly in included files leaves openclaw.json as the
  // user wrote it, comments and all.
  if (!split.writes.empty() && stored_authored_config() == split.for_file)
    return commit_together(staged, failed);
  const auto& document = split.for_file;
  auto file = shell::openclaw_config_path();
  // Keys keep their places and new ones follow, so a one-key change is a
  // one-line difference for a user who keeps the file in version control.
  auto order = key_order_of_file(file);
  auto text =
      order ? to_pretty_json_text(in_order_of(document, *order)) : to_pretty_json_text(document);
  // The one file written through a link at its name: users keep it in a
  // folder of dotfiles and link it in.
  auto folders = platform::create_parent_folders(file, platform::FileSecrecy::kSecret);
  if (!folders) return fail("写入配置文件失败: {}", folders.error());
  auto main = platform::StagedFile::stage_through_link(file, text, platform::FileSecrecy::kSecret);
  if (!main) return fail("写入配置文件失败: {}", main.error());
  staged.push_back(std::move(*main));
  return commit_together(staged, failed);
}

Json gateway_listener(const Json& document) {
  Json listener = Json::object();
  if (!document.is_object() || !document.contains("gateway") || !document["gateway"].is_object())
    return listener;
  const auto& gateway = document["gateway"];
  for (const char* key : {"bind", "customBindHost", "port", "tls"})
    if (gateway.contains(key)) listener[key] = gateway[key];
  return listener;
}

Result<Json> load_effective_config() {
  return with_manager_settings(QM_TRY(load_openclaw_config()));
}

Result<Json> with_manager_settings(Json document) {
  auto settings = QM_TRY(read_manager_settings());
  merge_manager_settings(document, settings);
  return document;
}

void sanitize_config(Json& document) {
  if (!document.is_object()) return;
  if (auto models = document.find("models"); models != document.end() && models->is_object()) {
    if (auto providers = models->find("providers");
        providers != models->end() && providers->is_object()) {
      for (auto& provider : *providers) {
        if (!provider.is_object()) continue;
        auto entries = provider.find("models");
        if (entries == provider.end() || !entries->is_array()) continue;
        for (auto& entry : *entries) {
          if (!entry.is_object()) continue;
          entry.erase("managerTags");
          entry.erase("manager_tags");
        }
      }
    }
  }
  // Nothing is made here that nothing fills: an empty `agents.defaults` in a
  // file that had none would turn an unchanged save into a write.
  auto agents_entry = document.find("agents");
  if (agents_entry == document.end() || !agents_entry->is_object()) return;
  auto& agents = *agents_entry;
  // "~/…" and "${…}" are the user's portable forms, which OpenClaw expands
  // itself: written out as this machine's path they would stop following the
  // home folder or the variable.
  auto portable = [](const std::string& text) {
    return text.starts_with("~") || text.find("${") != std::string::npos;
  };
  if (auto defaults = agents.find("defaults"); defaults != agents.end() && defaults->is_object())
    if (auto workspace = defaults->find("workspace");
        workspace != defaults->end() && workspace->is_string() &&
        !portable(workspace->get_ref<const std::string&>()))
      if (auto normalize = config_hooks().normalize_workspace_path)
        *workspace = normalize(workspace->get_ref<const std::string&>());
  if (auto list = agents.find("list"); list != agents.end() && list->is_array()) {
    for (auto& entry : *list)
      if (entry.is_object()) entry.erase("models");
  }
}

std::optional<std::string> script_command_stem(std::string_view command) {
  auto text = trim(command);
  if (text.empty()) return std::nullopt;
  if (auto slash = text.find_last_of("/\\"); slash != std::string_view::npos)
    text = text.substr(slash + 1);
  text = trim(text);
  if (auto dot = text.rfind('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  text = trim(text);
  if (text.empty()) return std::nullopt;
  return ascii_lower(text);
}

}  // namespace qm::commands::config
