#include "commands/config/release/retired_models.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/unicode_case.h"
#include "platform/bounded_read.h"
#include "platform/entry_walk.h"
#include "platform/environment.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"
#include "utils/sqlite/sqlite_reader.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestName = "openclaw.plugin.json";
// The release reads a manifest no further than this.
constexpr std::size_t kManifestLimitBytes = 256 * 1024;

// "provider/model" as the release compares a reference with a retired one:
// each side trimmed (as JavaScript trims) and lower-cased; none for a text
// that is no reference.
std::optional<std::string> model_key(std::string_view provider, std::string_view model) {
  auto p = unicode_lower(trim_as_javascript(provider));
  auto m = unicode_lower(trim_as_javascript(model));
  if (p.empty() || m.empty()) return std::nullopt;
  return p + "/" + m;
}

std::optional<std::string> reference_key(std::string_view text) {
  auto value = trim_as_javascript(text);
  auto slash = value.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= value.size())
    return std::nullopt;
  return model_key(value.substr(0, slash), value.substr(slash + 1));
}

// One manifest as read: its retired models, and what reading it weighed.
struct ReadManifest {
  std::string stamp;
  std::size_t bytes = 0;
  std::vector<std::string> refs;
};

// One manifest's retired models; none when it cannot be read or is no object.
std::shared_ptr<const ReadManifest> read_manifest(const fs::path& manifest, std::string stamp) {
  auto text = platform::read_file_within(manifest, kManifestLimitBytes);
  if (!text || !*text) return nullptr;
  auto parsed = parse_json(**text);
  if (!parsed || !parsed->is_object()) return nullptr;
  auto read = std::make_shared<ReadManifest>();
  read->stamp = std::move(stamp);
  read->bytes = (*text)->size();
  auto catalog = parsed->find("modelCatalog");
  if (catalog == parsed->end() || !catalog->is_object()) return read;
  auto suppressions = catalog->find("suppressions");
  if (suppressions == catalog->end() || !suppressions->is_array()) return read;
  for (const auto& entry : *suppressions) {
    if (!entry.is_object()) continue;
    // A retirement under conditions (an endpoint, an API) is the model
    // catalogue's, not the validation's.
    if (auto when = entry.find("when"); when != entry.end() && !when->is_null()) continue;
    auto provider = entry.find("provider");
    auto model = entry.find("model");
    if (provider == entry.end() || model == entry.end() || !provider->is_string() ||
        !model->is_string())
      continue;
    if (auto key = model_key(provider->get<std::string>(), model->get<std::string>()))
      read->refs.push_back(std::move(*key));
  }
  return read;
}

using ManifestsByPath = std::map<fs::path, std::shared_ptr<const ReadManifest>>;

// The manifests the last answer read, by path, with the stamp each was read
// at: the next answer reads again only those that changed. Workspaces are
// agents' to write, so nothing is kept beyond what one answer may read.
struct KeptManifests {
  std::mutex mutex;
  ManifestsByPath by_path;
};

KeptManifests& kept_manifests() {
  static KeptManifests manifests;
  return manifests;
}

// What one answer may read: the release's own plug-ins are some hundred
// manifests of some hundred KiB in all, with some hundred retired names.
// Past any bound the answer is undecided, and the release judges.
constexpr std::size_t kMostManifests = 512;
constexpr std::size_t kMostManifestBytes = 16 * 1024 * 1024;
constexpr std::size_t kMostRetiredNames = 16 * 1024;
constexpr std::size_t kMostRetiredNameBytes = 1024 * 1024;

// One answer's reading of the plug-ins' manifests, within those bounds.
class ManifestReading {
 public:
  // Adds the retired models of the plug-in in `folder` (none for a folder
  // that is no plug-in); false when the answer is undecided: the manifest
  // cannot be read, or a bound is passed.
  bool take(const fs::path& folder, RetiredModels& retired) {
    auto manifest = folder / kManifestName;
    if (!platform::entry_metadata(manifest)) return true;
    if (++manifests_ > kMostManifests) return false;
    auto read = manifest_at(manifest);
    if (!read) return false;
    bytes_ += read->bytes;
    if (bytes_ > kMostManifestBytes) return false;
    for (const auto& ref : read->refs) {
      name_bytes_ += ref.size();
      if (++names_ > kMostRetiredNames || name_bytes_ > kMostRetiredNameBytes) return false;
      retired.refs.insert(ref);
    }
    return true;
  }

  // What this answer read is what the next one finds kept.
  void keep() {
    auto& kept = kept_manifests();
    std::lock_guard lock(kept.mutex);
    kept.by_path = std::move(read_);
  }

 private:
  std::shared_ptr<const ReadManifest> manifest_at(const fs::path& manifest) {
    auto stamp = file_stamp(manifest);
    std::shared_ptr<const ReadManifest> read;
    {
      auto& kept = kept_manifests();
      std::lock_guard lock(kept.mutex);
      if (auto found = kept.by_path.find(manifest);
          found != kept.by_path.end() && found->second->stamp == stamp)
        read = found->second;
    }
    if (!read) read = read_manifest(manifest, std::move(stamp));
    if (read) read_[manifest] = read;
    return read;
  }

  ManifestsByPath read_;
  std::size_t manifests_ = 0;
  std::size_t bytes_ = 0;
  std::size_t names_ = 0;
  std::size_t name_bytes_ = 0;
};

// The plug-in folders directly in `root` (links followed, as the release
// follows them).
std::vector<fs::path> plugin_folders(const fs::path& root) {
  std::vector<fs::path> folders;
  for (const auto& entry : platform::list_folder_entries(root, platform::StartLink::kFollowed))
    if (entry.metadata.kind == platform::EntryKind::kFolder ||
        entry.metadata.kind == platform::EntryKind::kLink)
      folders.push_back(entry.path);
  return folders;
}

// The packages of an npm folder: node_modules/<name> and node_modules/@scope/<name>.
std::vector<fs::path> npm_packages(const fs::path& root) {
  std::vector<fs::path> packages;
  for (const auto& folder : plugin_folders(root / "node_modules")) {
    auto name = folder.filename().string();
    if (name.starts_with(".")) continue;
    if (name.starts_with("@"))
      for (const auto& scoped : plugin_folders(folder)) packages.push_back(scoped);
    else
      packages.push_back(folder);
  }
  return packages;
}

// The workspaces the document names, and the default one.
std::vector<fs::path> named_workspaces(const Json& document) {
  std::vector<fs::path> workspaces = {shell::openclaw_state_dir() / "workspace"};
  auto add = [&](const Json& agent) {
    if (auto workspace = string_member(agent, "workspace"))
      if (auto path = shell::expand_user_path(*workspace)) workspaces.push_back(*path);
  };
  if (const Json* defaults = find_value(document, "/agents/defaults")) add(*defaults);
  for (const char* agents : {"/agents/list", "/agents/entries"})
    if (const Json* found = find_value(document, agents);
        found && (found->is_array() || found->is_object()))
      for (const auto& agent : *found) add(agent);
  return workspaces;
}

// 2026.9 keeps what `openclaw plugins install` put in place, or linked from
// anywhere (`--link`), as records in its state database, and loads each
// record's folder. The folders recorded; none when the database is there but
// cannot be read.
std::optional<std::vector<fs::path>> recorded_install_folders() {
  using namespace std::chrono_literals;
  // The whole index of a few plug-ins is some KiB.
  constexpr std::size_t kIndexLimitBytes = 8 * 1024 * 1024;
  std::vector<fs::path> folders;
  auto file = shell::openclaw_state_dir() / "state" / "openclaw.sqlite";
  if (!platform::entry_metadata(file)) return folders;
  auto database = sqlite::ReadOnlyDatabase::open(file, std::make_shared<sqlite::BusyBudget>(500ms));
  if (!database) return std::nullopt;
  auto has_table = database->has_table("config_machine_state");
  if (!has_table) return std::nullopt;
  if (!*has_table) return folders;
  database->limit_values(kIndexLimitBytes);
  auto query = database->prepare(
      "SELECT value_json FROM config_machine_state WHERE state_key = 'plugins.installedIndex'");
  if (!query) return std::nullopt;
  auto row = query->step();
  if (!row) return std::nullopt;
  if (!*row) return folders;
  auto text = query->text(0);
  if (!text) return folders;
  auto index = parse_json(*text);
  if (!index) return std::nullopt;
  const Json* records = find_value(*index, "/index/installRecords");
  if (!records) return folders;
  if (!records->is_object()) return std::nullopt;
  for (const auto& record : *records)
    for (const char* key : {"installPath", "sourcePath"})
      if (auto recorded = string_member(record, key))
        if (auto folder = shell::expand_user_path(*recorded)) folders.push_back(*folder);
  return folders;
}

bool loads_paths(const Json& document) {
  const Json* paths = find_value(document, "/plugins/load/paths");
  return paths && !(paths->is_array() && paths->empty());
}

}  // namespace

namespace {

std::optional<RetiredModels> read_retired_models(const Json& document, ManifestReading& reading) {
  if (!shell::check_managed_runtime()) return std::nullopt;
  if (platform::env_var("OPENCLAW_BUNDLED_PLUGINS_DIR")) return std::nullopt;
  if (loads_paths(document)) return std::nullopt;

  RetiredModels retired;

  // The release's own, wherever its layout keeps them.
  auto home = shell::openclaw_home();
  bool own_found = false;
  for (const auto& root :
       {home / "extensions", home / "dist-runtime" / "extensions", home / "dist" / "extensions"})
    for (const auto& folder : plugin_folders(root)) {
      own_found = true;
      if (!reading.take(folder, retired)) return std::nullopt;
    }
  if (!own_found) return std::nullopt;

  std::vector<fs::path> beside;
  auto state = shell::openclaw_state_dir();
  for (const auto& folder : plugin_folders(state / "extensions")) beside.push_back(folder);
  auto recorded = recorded_install_folders();
  if (!recorded) return std::nullopt;
  beside.insert(beside.end(), recorded->begin(), recorded->end());
  for (const auto& package : npm_packages(state / "npm")) beside.push_back(package);
  for (const auto& workspace : named_workspaces(document))
    for (const auto& folder : plugin_folders(workspace / ".openclaw" / "extensions"))
      beside.push_back(folder);
  for (const auto& folder : beside) {
    retired.beside_release = true;
    if (!reading.take(folder, retired)) return std::nullopt;
  }
  return retired;
}

// What a failed allocation leaves: nothing kept, so that the next answer
// starts afresh instead of failing the same way.
void forget_manifests() noexcept {
  auto& kept = kept_manifests();
  std::lock_guard lock(kept.mutex);
  ManifestsByPath none;
  kept.by_path.swap(none);
}

}  // namespace

std::optional<RetiredModels> installed_retired_models(const Json& document) {
  try {
    ManifestReading reading;
    auto retired = read_retired_models(document, reading);
    // What was read stays for the next answer, decided or not: it is bounded.
    reading.keep();
    return retired;
  } catch (const std::bad_alloc&) {
    forget_manifests();
    return std::nullopt;
  }
}

bool names_retired_model(const Json& document, const RetiredModels& retired) {
  if (retired.refs.empty()) return false;
  auto retired_text = [&](std::string_view text) {
    if (text.find('/') == std::string_view::npos) return false;
    auto key = reference_key(text);
    return key && retired.refs.contains(*key);
  };
  try {
    std::vector<const Json*> pending = {&document};
    while (!pending.empty()) {
      const Json* node = pending.back();
      pending.pop_back();
      if (node->is_string()) {
        if (retired_text(node->get_ref<const std::string&>())) return true;
      } else if (node->is_object()) {
        for (const auto& [key, value] : node->items()) {
          if (retired_text(key)) return true;
          pending.push_back(&value);
        }
      } else if (node->is_array()) {
        for (const auto& value : *node) pending.push_back(&value);
      }
    }
    return false;
  } catch (const std::bad_alloc&) {
    // Undecided: the release judges.
    return true;
  }
}

}  // namespace qm::commands::config
