#include "commands/providers/provider_commands.h"

#include <chrono>

#include <fmt/format.h>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"
#include "commands/providers/ai_config_commands.h"
#include "commands/providers/ai_config_rules.h"
#include "commands/providers/auth_profiles.h"
#include "commands/providers/model_selection_rules.h"
#include "commands/providers/provider_save_rules.h"

namespace qm::commands::providers {
namespace {

using config::ConfigChange;
using config::ConfigEdit;
using config::ConfigLoad;
using config::ConfigWrite;
using config::edit_openclaw_config;

constexpr std::string_view kProviderLabel = "AI Provider 配置";
constexpr std::string_view kModelListLabel = "模型列表配置";
constexpr std::string_view kPrimaryModelLabel = "主模型配置";

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

// The changes of this file edit OpenClaw's own keys and write the file alone.
ConfigChange plain_change(std::string_view label) {
  return {.label = label, .load = ConfigLoad::kFileOnly, .write = ConfigWrite::kPlain};
}

// The old entry's `apiKey`, copied before the entry is replaced.
std::optional<Json> old_api_key(const Json& document, std::string_view provider) {
  const Json* providers = find_value(document, "/models/providers");
  if (!providers || !providers->is_object()) return std::nullopt;
  auto entry = providers->find(provider);
  if (entry == providers->end() || !entry->is_object()) return std::nullopt;
  auto key = entry->find("apiKey");
  if (key == entry->end()) return std::nullopt;
  return std::optional<Json>(std::in_place, *key);
}

// The provider's stored entry; none for a provider new to the file.
const Json* stored_entry(const Json& document, std::string_view provider) {
  const Json* providers = find_value(document, "/models/providers");
  if (!providers || !providers->is_object()) return nullptr;
  auto entry = providers->find(provider);
  return entry == providers->end() ? nullptr : &*entry;
}

// `models.providers` made where missing or null, and the way to the available
// models checked, before the key is looked up or shared. The available
// models themselves are made by put_provider when a new model needs them,
// so that an unchanged save adds nothing.
Status ensure_provider_containers(Json& document) {
  QM_TRY_STATUS(config::object_at(document, {"models", "providers"}));
  for (std::string_view step : {"agents", "agents.defaults"}) {
    const Json* value = find_value(document, step == "agents" ? "/agents" : "/agents/defaults");
    if (value && !value->is_object() && !value->is_null())
      return fail("{}", config::invalid_config_format(step));
  }
  return ok();
}

// Takes the provider's profiles out of every agent's auth-profiles.json and
// its API-key entry out of the agent's legacy auth.json; answers how many
// agents had some. No file is created.
Result<std::size_t> remove_provider_credentials(const config::ConfigWriteGuard& held,
                                                const Json& document, std::string_view provider) {
  std::size_t changed = 0;
  for (const auto& agent_id : config::list_agent_ids(document)) {
    auto path = QM_TRY(config::auth_profiles_path(document, agent_id));
    auto read = QM_TRY(config::read_secret_json(path));
    if (!read) continue;
    auto profiles = config::normalize_auth_profiles_doc(std::move(read));
    if (!remove_provider_profiles(profiles, provider, normalize_auth_provider)) continue;
    QM_TRY_STATUS(config::write_secret_json(held, path, profiles));
    QM_TRY_STATUS(remove_legacy_auth_key(held, document, agent_id, provider));
    ++changed;
  }
  return changed;
}

}  // namespace

Result<ProviderSaved> save_provider_entry(const config::ConfigWriteGuard& held, Json& document,
                                          const SaveProviderArgs& provider, config::KeyStore store,
                                          bool stamp_last_touched) {
  ProviderSaved saved;
  QM_TRY_STATUS(import_oauth_credentials(held, document, store));
  QM_TRY_STATUS(ensure_provider_containers(document));
  const Json before = document;
  const Json* stored = stored_entry(document, provider.provider_name);
  auto found = QM_TRY(find_provider_api_key(document, store, provider.provider_name));
  std::string new_key(trim(provider.api_key.value_or("")));
  // The page sends the key it showed back: that is no new key.
  if (found && new_key == *found) new_key.clear();
  auto old_key = old_api_key(document, provider.provider_name);
  Json entry;
  std::vector<std::string> stored_ids;
  if (stored) {
    entry = *stored;
    stored_ids = model_ids_of(entry);
    merge_provider_entry(entry, provider);
  } else {
    entry = provider_entry(provider);
  }
  if (is_env_reference(new_key)) {
    // A reference is resolved by OpenClaw where it stands; copied into the
    // agents' profiles it would be taken for the key itself.
    entry["apiKey"] = new_key;
    logger().info("[保存 Provider] 使用环境变量引用作为 API Key");
  } else if (!new_key.empty()) {
    // Where the release retired the agents' profiles the key is the entry's
    // own member, which every agent of it reads.
    std::size_t agents = config::list_agent_ids(document).size();
    if (store == config::KeyStore::kAgentProfiles) {
      agents = QM_TRY(sync_api_key_to_agents(held, document, store, provider.provider_name, new_key,
                                             provider.base_url));
      saved.key_shared = true;
    }
    logger().info("[保存 Provider] 使用新的 API Key（已同步到全部代理, count={})", agents);
    if (auto key = provider_key_rule(new_key, found.has_value(), nullptr, store))
      entry["apiKey"] = std::move(*key);
  } else {
    if (found) logger().info("[保存 Provider] 保留全部代理共享的 API Key");
    // A stored entry keeps its key member as it is, absent included.
    if (!stored)
      if (auto key =
              provider_key_rule(new_key, found.has_value(), old_key ? &*old_key : nullptr, store))
        entry["apiKey"] = std::move(*key);
  }
  QM_TRY_STATUS(put_provider(document, provider, std::move(entry), stored_ids));
  // An unchanged provider leaves the file as it was, the stamp included.
  if (stamp_last_touched && document != before)
    QM_TRY_STATUS(touch_meta(document, std::chrono::system_clock::now()));
  logger().info("[保存 Provider] ✓ Provider {} 保存成功", provider.provider_name);
  saved.answer = fmt::format("Provider {} 已保存", provider.provider_name);
  return saved;
}

Result<std::string> save_provider(const SaveProviderArgs& provider) {
  logger().info("[保存 Provider] 保存 Provider: {} ({} 个模型)", provider.provider_name,
                provider.models.size());
  // 2026.9.6 refuses the stamp, and with it the whole file. Asked before the
  // lock is taken: learning a release's keys runs it.
  bool stamp = config::openclaw_schema_has_key({"meta", "lastTouchedAt"}).value_or(false);
  auto store = config::installed_key_store();
  return edit_openclaw_config<std::string>(
      plain_change(kProviderLabel), [&](ConfigEdit& edit) -> Result<std::string> {
        const Json before = edit.document();
        auto saved =
            QM_TRY(save_provider_entry(edit.held(), edit.document(), provider, store, stamp));
        // Nothing changed: the file keeps its comments, and the gateway needs
        // no refresh.
        if (edit.document() == before && !saved.key_shared) edit.keep_unchanged();
        return saved.answer;
      });
}

Result<std::string> delete_provider(const std::string& provider_name) {
  logger().info("[删除 Provider] 删除 Provider: {}", provider_name);
  std::size_t changed = 0;
  QM_TRY_STATUS(edit_openclaw_config<bool>(
      plain_change(kProviderLabel), [&](ConfigEdit& edit) -> Result<bool> {
        Json& document = edit.document();
        remove_provider_from_config(document, provider_name);
        changed = QM_TRY(remove_provider_credentials(edit.held(), document, provider_name));
        return Result<bool>(true);
      }));
  logger().info("[删除 Provider] ✓ Provider {} 已删除 (auth_profiles={})", provider_name, changed);
  return fmt::format("Provider {} 已删除", provider_name);
}

Result<std::string> add_available_model(const std::string& model_id) {
  logger().info("[添加模型] 添加模型到可用列表: {}", model_id);
  bool added = QM_TRY(edit_openclaw_config<bool>(
      plain_change(kModelListLabel), [&](ConfigEdit& edit) -> Result<bool> {
        auto added = QM_TRY(add_available_model_to(edit.document(), model_id));
        if (!added) edit.keep_unchanged();
        return Result<bool>(added);
      }));
  if (added)
    logger().info("[添加模型] ✓ 模型 {} 已添加", model_id);
  else
    logger().info("[添加模型] 模型 {} 已存在，无需重复添加", model_id);
  return fmt::format("模型 {} 已添加", model_id);
}

Result<std::string> remove_available_model(const std::string& model_id) {
  logger().info("[移除模型] 从可用列表移除模型: {}", model_id);
  QM_TRY_STATUS(edit_openclaw_config<bool>(plain_change(kModelListLabel),
                                           [&](ConfigEdit& edit) -> Result<bool> {
                                             remove_available_model_from(edit.document(), model_id);
                                             return Result<bool>(true);
                                           }));
  logger().info("[移除模型] ✓ 模型 {} 已移除", model_id);
  return fmt::format("模型 {} 已移除", model_id);
}

Result<std::string> set_primary_model(const std::string& model_id, const std::optional<Json>&) {
  logger().info("[设置主模型] 设置主模型: {}", model_id);
  // The full save: the default model is written with the rest of the
  // manager's save steps, as the page's own save does.
  ConfigChange change{
      .label = kPrimaryModelLabel, .load = ConfigLoad::kFileOnly, .write = ConfigWrite::kFull};
  QM_TRY_STATUS(edit_openclaw_config<bool>(change, [&](ConfigEdit& edit) -> Result<bool> {
    // Already the default: the agents' own choices made beside it stay, and
    // the file is not rewritten.
    if (model_primary_at(edit.document(), "/agents/defaults/model") == model_id) {
      edit.keep_unchanged();
      return true;
    }
    QM_TRY_STATUS(set_primary_model_in(edit.document(), model_id));
    return true;
  }));
  logger().info("[设置主模型] ✓ 主模型已设置为: {}", model_id);
  return fmt::format("主模型已设置为 {}", model_id);
}

}  // namespace qm::commands::providers
