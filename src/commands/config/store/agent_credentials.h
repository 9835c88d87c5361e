#pragma once
// Each agent's credential file `auth-profiles.json` (profile id to profile,
// the store of provider API keys and imported OAuth credentials) in the agent
// folder (resolve_agent_dir), and which releases read it. The provider keys
// and a new agent both stand on it. Every read-modify-write runs while the
// caller holds CONFIG_WRITE_LOCK, whose guard the writers take. The files hold
// keys: they are written atomically with mode 0600, and no key is ever logged.
//
// OpenClaw 2026.9.6 retired `auth-profiles.json`: any such file, even an
// empty one, makes every model-auth read fail ("requires legacy credential
// migration") until `openclaw doctor --fix`. Where the installed release is
// such a one (store kConfigEntry), nothing creates, copies or writes the file.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::config {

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

// write_json_file with mode 0600.
Status write_secret_json(const ConfigWriteGuard& held, const std::filesystem::path& file,
                         const Json& value);

// <agent folder>/auth-profiles.json; refused for an unsafe agent id.
Result<std::filesystem::path> auth_profiles_path(const Json& document, std::string_view agent_id);

// A well-formed profiles document from what read_json_file gave: an object
// (anything else becomes an empty one) with `version` (1 when missing) and
// an object `profiles`.
Json normalize_auth_profiles_doc(std::optional<Json> document);

// Gives a new agent the credentials of the first other agent (list_agent_ids
// order) that has an auth-profiles.json: that file, made well-formed, written
// as the new agent's file. Answers whether a file was copied; nothing is
// copied where the store is kConfigEntry, nor when no other agent has one.
Result<bool> copy_auth_profiles_to_new_agent(const ConfigWriteGuard& held, const Json& document,
                                             KeyStore store, std::string_view agent_id);

}  // namespace qm::commands::config
