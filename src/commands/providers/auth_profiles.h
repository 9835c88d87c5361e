#pragma once
// Each agent's credential files: `auth-profiles.json` (profile id to profile,
// the store of provider API keys and imported OAuth credentials) and the
// legacy `auth.json`, both in the agent folder (resolve_agent_dir), and
// OpenClaw's `credentials/oauth.json` in the state folder (read only).
// Every read-modify-write runs while the caller holds CONFIG_WRITE_LOCK. The
// files hold keys: they are written atomically with mode 0600, and no key is
// ever logged.
//
// OpenClaw 2026.9.6 retired `auth-profiles.json`: any such file, even an
// empty one, makes every model-auth read fail ("requires legacy credential
// migration") until `openclaw doctor --fix`. Where the installed release is
// such a one (store kConfigEntry), nothing here creates,
// copies or writes the file: the key sync stores the key through OpenClaw
// itself, and the OAuth import is left to OpenClaw.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::providers {

// Where the installed release reads provider keys from: every agent's
// auth-profiles.json (2026.5 and before, and a release that cannot be told),
// or `models.providers.<p>.apiKey` of openclaw.json (2026.9.6 on, which
// retired the file).
enum class KeyStore { kAgentProfiles, kConfigEntry };

// The one place that decides it. It may run `openclaw --version`, so a command
// asks once, before it takes CONFIG_WRITE_LOCK, and hands the answer to every
// step (one command never mixes the two stores).
KeyStore installed_key_store();

// read_json_file without the parser's quote of the text it stopped at: in a
// credential file that quote may be part of a key, and the error text is
// logged and shown.
Result<std::optional<Json>> read_secret_json(const std::filesystem::path& file);

// <agent folder>/auth-profiles.json; refused for an unsafe agent id.
Result<std::filesystem::path> auth_profiles_path(const Json& document, std::string_view agent_id);

// Trimmed, lower-cased; "glm", "z.ai", "z-ai", "zhipu" give "zai" and
// "minimax-cn" gives "minimax".
std::string normalize_auth_provider(std::string_view name);

// A well-formed profiles document from what read_json_file gave: an object
// (anything else becomes an empty one) with `version` (1 when missing) and
// an object `profiles`.
Json normalize_auth_profiles_doc(std::optional<Json> document);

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
Result<std::size_t> sync_api_key_to_agents(Json& document, KeyStore store,
                                           std::string_view provider, std::string_view api_key,
                                           std::optional<std::string_view> base_url);

// Adds every credential of credentials/oauth.json that an agent's profiles
// lack (under "<provider>:default") to every agent; writes only files that
// gain a profile. Does nothing where the store is kConfigEntry
// (such a release keeps its OAuth sign-ins itself).
Status import_oauth_credentials(const Json& document, KeyStore store);

// Gives a new agent the credentials of the first other agent (list_agent_ids
// order) that has an auth-profiles.json: that file, made well-formed, written
// as the new agent's file. Answers whether a file was copied; nothing is
// copied where the store is kConfigEntry, nor when no other agent has one.
Result<bool> copy_auth_profiles_to_new_agent(const Json& document, KeyStore store,
                                             std::string_view agent_id);

// Removes the provider's API-key entry (key matched ignoring ASCII case) from
// the agent's auth.json, deleting the file when it becomes empty.
Status remove_legacy_auth_key(const Json& document, std::string_view agent_id,
                              std::string_view provider);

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
