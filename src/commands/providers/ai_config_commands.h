#pragma once
// The AI side of openclaw.json in one answer, and which API key counts as a
// provider's key. The overview is read from files only; the one thing it
// may write is the OAuth import into the agents' credential profiles.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/agent_credentials.h"
#include "commands/providers/ai_config_records.h"

namespace qm::commands::providers {

// Loads openclaw.json, imports OpenClaw's OAuth credentials into the agents'
// profiles (under CONFIG_WRITE_LOCK, which the caller must not hold), and
// builds the overview. Any error (the load's, the import's, a damaged
// credential file's) ends it; there is no partial overview.
Result<AiConfigOverview> load_ai_config_overview();

// The command: the overview. `agentId`, which the page sends, is ignored.
Result<AiConfigOverview> get_ai_config(const std::optional<Json>& agent_id);

// The provider's API key (trimmed, never empty), looked up agent by agent in
// list_agent_ids order: the agent's api_key profile of the provider, else the
// `apiKey` of the provider's entry in `document`; none when no agent gives
// one. A credential file that cannot be read or parsed is the error. Where
// the store is kConfigEntry only the entry counts.
Result<std::optional<std::string>> find_provider_api_key(const Json& document,
                                                         config::KeyStore store,
                                                         std::string_view provider);

}  // namespace qm::commands::providers
