#pragma once
// The AI page's writes of the providers and models in openclaw.json: saving
// and removing a provider, the available models and the default model. Each
// runs as one configuration change (lock, load, edit, plain write, refresh
// of a running gateway).

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/agent_credentials.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/providers/ai_config_records.h"

namespace qm::commands::providers {

// Writes the page's provider into `models.providers.<name>` (a stored entry
// keeps what the page did not change), keeps `agents.defaults.models` in
// step with the models added and removed, shares a new key with every
// agent, and stamps `meta.lastTouchedAt` where the release has it. A save
// that changes nothing writes nothing. "Provider {} 已保存".
Result<std::string> save_provider(const SaveProviderArgs& provider);

// What the save's edit did besides the document.
struct ProviderSaved {
  std::string answer;
  // A new key went into the agents' credential files.
  bool key_shared = false;
};

// The save's edit of the loaded document, run while the caller holds
// CONFIG_WRITE_LOCK (`held`): the OAuth import, the entry (a stored one edited where
// the page changed it), the key (a new one shared with every agent, a
// reference to the environment put in the entry, else kept), the available
// models and, when anything changed and with `stamp_last_touched`,
// `meta.lastTouchedAt`. Agents' credential files may be written before the
// document is.
Result<ProviderSaved> save_provider_entry(const config::ConfigWriteGuard& held, Json& document,
                                          const SaveProviderArgs& provider, config::KeyStore store,
                                          bool stamp_last_touched);

// Removes the provider, its available models, every default model and every
// agent's own primary model that names it, and its credential profiles.
// "Provider {} 已删除".
Result<std::string> delete_provider(const std::string& provider_name);

// "模型 {} 已添加", also when it was listed already.
Result<std::string> add_available_model(const std::string& model_id);

// "模型 {} 已移除", also when it was not listed.
Result<std::string> remove_available_model(const std::string& model_id);

// Makes the model every agent's default; `agentId`, which the page sends, is
// ignored. "主模型已设置为 {}".
Result<std::string> set_primary_model(const std::string& model_id,
                                      const std::optional<Json>& agent_id);

}  // namespace qm::commands::providers
