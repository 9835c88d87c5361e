/*
 * Decides where provider keys live for the installed release, and reads, repairs, copies and
 * writes the per-agent credential file. A command gets the store from installed_key_store and
 * hands it on; file paths come from the roster's resolve_agent_dir, reads drop the parser's quote
 * from errors, and writes demand the guard of the held write lock.
 */
#include "commands/config/store/agent_credentials.h"

#include <string>

#include "commands/config/release/openclaw_release.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/json_files.h"
#include "platform/files.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

// The first release that keeps credentials in its own database and refuses
// every model-auth read while an auth-profiles.json lies in an agent folder.
constexpr ReleaseNumber kFirstWithoutAuthProfiles{2026, 9, 6};

}  // namespace

KeyStore installed_key_store() {
  auto version = installed_openclaw_version();
  if (!version) return KeyStore::kAgentProfiles;
  auto number = release_number(*version);
  // A version without a readable number falls back to the profile files, as a missing version
  // does. 2026.9.5 is below the bound and keeps them; 2026.9.6 is not and gets the config entry.
  return !number || *number < kFirstWithoutAuthProfiles ? KeyStore::kAgentProfiles
                                                        : KeyStore::kConfigEntry;
}

Result<std::optional<Json>> read_secret_json(const fs::path& file) {
  auto read = read_json_file(file);
  if (read) return read;
  std::string text = std::move(read).error();
  constexpr std::string_view kQuote = "; last read: '";
  if (auto start = text.find(kQuote); start != std::string::npos) {
    // Cuts from the marker through the closing quote: "bad; last read: 'abc'; expected }" becomes
    // "bad; expected }". Without a closing quote the rest of the text goes, since it may still be
    // key text.
    auto end = text.find("'; ", start + kQuote.size());
    text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  }
  return fail(std::move(text));
}

Status write_secret_json(const ConfigWriteGuard&, const fs::path& file, const Json& value) {
  return write_json_file(file, value, platform::FileSecrecy::kSecret);
}

Result<fs::path> auth_profiles_path(const Json& document, std::string_view agent_id) {
  return QM_TRY(resolve_agent_dir(document, agent_id)) / "auth-profiles.json";
}

Json normalize_auth_profiles_doc(std::optional<Json> document) {
  Json normalized = document && document->is_object() ? std::move(*document) : Json(Json::object());
  if (!normalized.contains("version")) normalized["version"] = 1;
  if (auto profiles = normalized.find("profiles");
      profiles == normalized.end() || !profiles->is_object())
    normalized["profiles"] = Json::object();
  return normalized;
}

Result<bool> copy_auth_profiles_to_new_agent(const ConfigWriteGuard& held, const Json& document,
                                             KeyStore store, std::string_view agent_id) {
  if (store == KeyStore::kConfigEntry) return false;
  // The ids come sorted, not in roster order, so neither main nor the default agent is preferred
  // as the source.
  for (const auto& id : list_agent_ids(document)) {
    if (id == agent_id) continue;
    auto source = QM_TRY(auth_profiles_path(document, id));
    if (!platform::path_exists(source)) continue;
    auto profiles = QM_TRY(read_secret_json(source));
    if (!profiles) return false;
    auto target = QM_TRY(auth_profiles_path(document, agent_id));
    QM_TRY_STATUS(
        write_secret_json(held, target, normalize_auth_profiles_doc(std::move(profiles))));
    return true;
  }
  return false;
}

}  // namespace qm::commands::config
