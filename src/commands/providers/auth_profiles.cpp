/*
 * Puts a provider's API key where the installed release reads it, and copies OAuth credentials
 * into the agents' profiles. The key store decides the path: for kConfigEntry the key goes into
 * the provider's entry of the document, otherwise into the auth-profiles.json of each listed
 * agent, after which the provider's key is taken out of the older auth.json. The command at the
 * end chooses the store, then runs the import and the sync within one configuration edit, whose
 * guard is handed to the functions that write. An error ends the run, and files already written
 * for earlier agents stay written.
 */
#include "commands/providers/auth_profiles.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"
#include "platform/folder_removal.h"
#include "platform/http_client.h"
#include "utils/shell/locations.h"

namespace qm::commands::providers {
namespace {

namespace fs = std::filesystem;
using config::auth_profiles_path;
using config::KeyStore;
using config::list_agent_ids;
using config::normalize_auth_profiles_doc;
using config::read_secret_json;
using config::resolve_agent_dir;
using config::write_secret_json;

// MiniMax's API domains: mainland China first, then international.
constexpr std::string_view kMinimaxChinaDomain = "minimaxi.com";
constexpr std::string_view kMinimaxGlobalDomain = "minimax.io";

std::string minimax_profile_id(std::optional<std::string_view> base_url) {
  auto url = base_url ? trim(*base_url) : std::string_view{};
  if (url.empty()) return "minimax:default";
  std::string absolute(url);
  if (!absolute.starts_with("http://") && !absolute.starts_with("https://"))
    absolute = "https://" + absolute;
  auto host = platform::url_host(absolute);
  if (!host) return "minimax:default";
  auto lowered = ascii_lower(*host);
  // Only the host is searched, so a domain name in the path does not count. Neither domain
  // contains the other, so the order of the two tests does not matter.
  if (lowered.find(kMinimaxChinaDomain) != std::string::npos) return "minimax:cn";
  if (lowered.find(kMinimaxGlobalDomain) != std::string::npos) return "minimax:global";
  return "minimax:default";
}

// The lower case of one code point, for the scripts provider names are
// written in: Latin (with Latin-1 and Extended-A), Greek, Cyrillic and the
// full-width Latin letters; other code points stay.
char32_t lower_code_point(char32_t c) {
  // In these blocks the small letter lies 0x20 above the capital: Ä, 0xC4, becomes 0xE4. The two
  // exceptions are no capitals: 0xD7 is the multiplication sign and 0x3A2 is unassigned.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  // These Cyrillic capitals lie 0x50 below their small letters: Ё, 0x401, becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  // This must precede the pair rule below, which would turn the even 0x130 into the dotless ı,
  // 0x131.
  if (c == 0x130) return U'i';
  // Here capital and small letter alternate, with the capital on the even number: 0x100 becomes
  // 0x101. In the ranges of the next test the capital is odd: 0x139 becomes 0x13A.
  if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return c + 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
  return c;
}

// Lower-cases well-formed UTF-8 by code point; a byte that starts no valid
// sequence is kept as it is.
std::string unicode_lower(std::string_view text) {
  std::string lowered;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte tell the sequence length; 0 marks a byte that cannot
    // start one, such as a continuation byte.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size() || !is_valid_utf8(text.substr(i, length))) {
      lowered.push_back(text[i++]);
      continue;
    }
    // The shift leaves just the payload bits of the first byte: mask 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. É is C3 89: 0xC3 gives 3, the next byte adds 9, and 3 * 64 + 9 is
    // 0xC9, lowered to 0xE9.
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    append_utf8(lowered, lower_code_point(c));
    i += length;
  }
  return lowered;
}

// The type decides, or else the mere presence of `key` or `apiKey`, whatever their values. A bare
// text is no such entry.
bool is_api_key_entry(const Json& entry) {
  if (!entry.is_object()) return false;
  auto type = entry.find("type");
  if (type != entry.end() && type->is_string() && *type == "api_key") return true;
  return entry.contains("key") || entry.contains("apiKey");
}

// The provider entry of openclaw.json that a key for `provider` belongs to:
// the one named as given, else one whose name normalises alike. A new entry
// is made only with the base URL: 2026.9.6 refuses a provider of its own
// naming that has none, and with it the whole file.
Result<Json*> provider_entry_for_key(Json& document, std::string_view provider,
                                     std::optional<std::string_view> base_url) {
  Json* providers = QM_TRY(config::object_at(document, {"models", "providers"}));
  std::string name(trim(provider));
  // The exact name goes first, so with both "glm" and "zai" in the file a key for "glm" stays with
  // "glm". Only without an exact match does it go to an entry that normalises alike.
  if (providers->contains(name)) return config::object_at(document, {"models", "providers", name});
  auto normalized = normalize_auth_provider(name);
  for (const auto& [key, value] : providers->items())
    if (normalize_auth_provider(key) == normalized)
      return config::object_at(document, {"models", "providers", key});
  auto url = trim(base_url.value_or(""));
  // Refusing before the entry is made keeps one without a base URL out of the document.
  if (url.empty()) return fail("Provider {} 尚未保存，请先保存该 Provider 再同步 API Key", name);
  Json* entry = QM_TRY(config::object_at(document, {"models", "providers", normalized}));
  (*entry)["baseUrl"] = std::string(url);
  return entry;
}

}  // namespace

// Different spellings of one provider end as one name: " Z.AI " and "glm" both give "zai". Profile
// ids are built from the result, so a changed alias also changes the id under which a key is
// stored.
std::string normalize_auth_provider(std::string_view name) {
  auto lowered = unicode_lower(trim(name));
  if (lowered == "glm" || lowered == "z.ai" || lowered == "z-ai" || lowered == "zhipu")
    return "zai";
  if (lowered == "minimax-cn") return "minimax";
  return lowered;
}

bool is_env_reference(std::string_view key) {
  auto text = trim(key);
  // More than three characters means at least one between the braces: "${A}" is a reference, "${}"
  // is not. The reference must be the whole trimmed text, so "x${A}" is an ordinary key.
  return text.size() > 3 && text.starts_with("${") && text.ends_with("}");
}

std::string api_key_profile_id(std::string_view normalized_provider,
                               std::optional<std::string_view> base_url) {
  // The name must already be normalised: "minimax-cn" as typed would miss this branch.
  if (normalized_provider == "minimax") return minimax_profile_id(base_url);
  return std::string(normalized_provider) + ":default";
}

Result<std::size_t> sync_api_key_to_agents(const config::ConfigWriteGuard& held, Json& document,
                                           KeyStore store, std::string_view provider,
                                           std::string_view api_key,
                                           std::optional<std::string_view> base_url) {
  auto key = trim(api_key);
  // A blank key changes nothing and reports 0 agents; it does not delete a stored key.
  if (key.empty()) return std::size_t{0};
  auto ids = list_agent_ids(document);
  if (store == KeyStore::kConfigEntry) {
    // The base URL serves only to make a new entry; one that exists keeps its own.
    Json* entry = QM_TRY(provider_entry_for_key(document, provider, base_url));
    (*entry)["apiKey"] = std::string(key);
    return ids.size();
  }
  auto normalized = normalize_auth_provider(provider);
  auto chosen = api_key_profile_id(normalized, base_url);
  std::vector<std::string> removed{chosen};
  // A MiniMax key may have been stored under another region before. api_key_in_profiles lets the
  // last matching id win, so a leftover "minimax:global" would beat a new "minimax:cn"; all three
  // are therefore removed before the new one is set.
  if (normalized == "minimax")
    removed = {"minimax:default", "minimax:global", "minimax:cn", chosen};
  for (const auto& id : ids) {
    auto path = QM_TRY(auth_profiles_path(document, id));
    auto profiles_doc = normalize_auth_profiles_doc(QM_TRY(read_secret_json(path)));
    auto& profiles = profiles_doc["profiles"];
    for (const auto& stale : removed) profiles.erase(stale);
    profiles[chosen] = {{"type", "api_key"}, {"provider", normalized}, {"key", std::string(key)}};
    QM_TRY_STATUS(write_secret_json(held, path, profiles_doc));
    // The old key is removed only after the new profile is written, so a failed write leaves it in
    // place.
    QM_TRY_STATUS(remove_legacy_auth_key(held, document, id, provider));
  }
  return ids.size();
}

Status import_oauth_credentials(const config::ConfigWriteGuard& held, const Json& document,
                                KeyStore store) {
  if (store == KeyStore::kConfigEntry) return ok();
  static constexpr std::array kCopied{"access",    "refresh",   "expires", "enterpriseUrl",
                                      "projectId", "accountId", "email",   "managedBy"};
  auto oauth_path = shell::openclaw_state_dir() / "credentials" / "oauth.json";
  for (const auto& id : list_agent_ids(document)) {
    auto oauth = QM_TRY(read_secret_json(oauth_path));
    // Without OAuth credentials there is nothing to import, which is no error.
    if (!oauth || !oauth->is_object()) continue;
    auto path = QM_TRY(auth_profiles_path(document, id));
    auto profiles_doc = normalize_auth_profiles_doc(QM_TRY(read_secret_json(path)));
    auto& profiles = profiles_doc["profiles"];
    bool added = false;
    for (const auto& [provider, credential] : oauth->items()) {
      if (!credential.is_object()) continue;
      auto profile_id = provider + ":default";
      // An existing profile is never overwritten, whatever its type. A repeated import therefore
      // adds nothing for providers already present.
      if (profiles.contains(profile_id)) continue;
      Json profile = {{"type", "oauth"}, {"provider", provider}};
      // Only the listed members are copied, with their values as they are; an absent one stays
      // absent and others are left behind.
      for (const char* member : kCopied)
        if (auto found = credential.find(member); found != credential.end())
          profile[member] = *found;
      profiles[profile_id] = std::move(profile);
      added = true;
    }
    // The agent's file is written only when a profile was added, so calls that merely read the
    // overview usually leave it alone.
    if (added) QM_TRY_STATUS(write_secret_json(held, path, profiles_doc));
  }
  return ok();
}

Status remove_legacy_auth_key(const config::ConfigWriteGuard& held, const Json& document,
                              std::string_view agent_id, std::string_view provider) {
  auto path = QM_TRY(resolve_agent_dir(document, agent_id)) / "auth.json";
  auto legacy = QM_TRY(read_secret_json(path));
  if (!legacy || !legacy->is_object()) return ok();
  auto match = legacy->end();
  // Names are compared without regard to ASCII case but are not normalised: "OpenAI" matches
  // "openai", while "glm" does not match "zai". Only the first match is considered.
  for (auto entry = legacy->begin(); entry != legacy->end(); ++entry)
    if (equals_ignore_ascii_case(entry.key(), provider)) {
      match = entry;
      break;
    }
  // An entry of another kind, such as an OAuth login without a `key` or `apiKey`, is kept.
  if (match == legacy->end() || !is_api_key_entry(*match)) return ok();
  legacy->erase(match);
  // Entries of other providers are written back; the file itself goes only when none is left.
  if (!legacy->empty()) return write_secret_json(held, path, *legacy);
  if (auto removed = platform::remove_tree(path); !removed)
    return fail("删除旧版认证文件失败 ({}): {}", path_text(path), removed.error());
  return ok();
}

Result<std::string> sync_provider_api_key_to_all_agents(std::string provider_name,
                                                        std::string api_key,
                                                        std::optional<std::string> base_url) {
  auto provider = std::string(trim(provider_name));
  auto key = std::string(trim(api_key));
  // A blank name or key is a success whose text says that nothing was synchronised, so callers
  // cannot tell it from a sync by the status alone.
  if (provider.empty() || key.empty()) return std::string("未执行 API Key 同步");
  config::ConfigChange change{.label = "API Key 同步",
                              .refresh_gateway = false,
                              .load = config::ConfigLoad::kFileOnly,
                              .write = config::ConfigWrite::kPlain};
  // Asked before the lock: it may run `openclaw --version`.
  auto store = config::installed_key_store();
  bool profiles_in_use = store == KeyStore::kAgentProfiles;
  // A reference to the environment is resolved where it is written; a
  // profile would hold its text as the key. The provider save puts it in
  // the entry.
  if (profiles_in_use && is_env_reference(key)) return std::string("未执行 API Key 同步");
  return config::edit_openclaw_config<std::string>(
      change, [&](config::ConfigEdit& edit) -> Result<std::string> {
        // The import comes first, and the key then replaces an imported profile of the same id:
        // "x:default" of type "oauth" ends as "api_key".
        QM_TRY_STATUS(import_oauth_credentials(edit.held(), edit.document(), store));
        // The view points into this function's own `base_url`, which outlives the edit.
        auto count = QM_TRY(sync_api_key_to_agents(
            edit.held(), edit.document(), store, provider, key,
            base_url ? std::optional<std::string_view>(*base_url) : std::nullopt));
        // Only the provider entry's key changes openclaw.json, and only where the
        // release has no auth-profiles.json.
        if (profiles_in_use) edit.keep_unchanged();
        return fmt::format("API Key 已保存，并同步到 {} 个代理", count);
      });
}

}  // namespace qm::commands::providers
