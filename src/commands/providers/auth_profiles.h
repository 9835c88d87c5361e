#pragma once
// The provider keys in each agent's credential files: `auth-profiles.json`
// (commands/config/store/agent_credentials.h, which also says which releases
// read it) and the legacy `auth.json`, both in the agent folder, and
// OpenClaw's `credentials/oauth.json` in the state folder (read only).
// Every read-modify-write runs while the caller holds CONFIG_WRITE_LOCK, whose
// guard the writers take; no key is ever logged. Where the installed release
// retired auth-profiles.json (store kConfigEntry), the key sync stores the key
// in openclaw.json, and the OAuth import is left to OpenClaw.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/agent_credentials.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::providers {

// Trimmed, lower-cased; "glm", "z.ai", "z-ai", "zhipu" give "zai" and
// "minimax-cn" gives "minimax".
std::string normalize_auth_provider(std::string_view name);

// The profile id an API key of the (normalised) provider is stored under
// ("zai:default"; for MiniMax chosen by the base URL's host).
std::string api_key_profile_id(std::string_view normalized_provider,
                               std::optional<std::string_view> base_url);

// Writes the provider's API key (trimmed) to every agent of list_agent_ids
// and removes the provider's API-key entry from each agent's legacy
// auth.json; answers the number of agents (0, touching nothing, for a blank
// key). Stops at the first failure; agents done before keep their key.
//
// Where the release has no auth-profiles.json (store
// kConfigEntry) no agent file is written: the key goes into the document, as
// `models.providers.<p>.apiKey` (the entry named exactly as given, else the
// first whose name normalises alike, else a new one under the normalised
// name holding the base URL; without a base URL no entry is made and the
// sync fails with "Provider {} 尚未保存，请先保存该 Provider 再同步 API Key",
// since 2026.9.6 refuses a provider of its own naming that has no base URL),
// which every agent of such a release uses; the caller writes the
// document and must not empty that key afterwards. A `models.providers`
// that is not an object is refused ("models.providers 配置格式无效").
Result<std::size_t> sync_api_key_to_agents(const config::ConfigWriteGuard& held, Json& document,
                                           config::KeyStore store, std::string_view provider,
                                           std::string_view api_key,
                                           std::optional<std::string_view> base_url);

// Adds every credential of credentials/oauth.json that an agent's profiles
// lack (under "<provider>:default") to every agent; writes only files that
// gain a profile. Does nothing where the store is kConfigEntry
// (such a release keeps its OAuth sign-ins itself).
Status import_oauth_credentials(const config::ConfigWriteGuard& held, const Json& document,
                                config::KeyStore store);

// Removes the provider's API-key entry (key matched ignoring ASCII case) from
// the agent's auth.json, deleting the file when it becomes empty.
Status remove_legacy_auth_key(const config::ConfigWriteGuard& held, const Json& document,
                              std::string_view agent_id, std::string_view provider);

// A key written as a reference to the environment ("${MOONSHOT_API_KEY}"),
// which OpenClaw resolves where it reads it: it is not a key to copy.
bool is_env_reference(std::string_view key);

// Command: the key sync under CONFIG_WRITE_LOCK, after the OAuth import.
// "未执行 API Key 同步" for a blank name or key, and for a reference to the
// environment where the key would go into the agents' profiles;
// "API Key 已保存，并同步到 {} 个代理" otherwise. openclaw.json is written
// only where the key goes into it (see sync_api_key_to_agents); the gateway
// is not refreshed.
Result<std::string> sync_provider_api_key_to_all_agents(std::string provider_name,
                                                        std::string api_key,
                                                        std::optional<std::string> base_url);

}  // namespace qm::commands::providers
