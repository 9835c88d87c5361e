/*
 * Builds the AI page's overview of openclaw.json and decides which API key counts for a provider.
 * The overview loads the document, imports OAuth credentials under the write lock, reads the
 * defaults, then turns each member of `models.providers` into a record with its key looked up. The
 * key store is asked once, before the lock, and that one answer steers both the import and the
 * lookups.
 */
#include "commands/providers/ai_config_commands.h"

#include <fmt/format.h>

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/providers/ai_config_rules.h"
#include "commands/providers/auth_profiles.h"
#include "utils/shell/locations.h"

namespace qm::commands::providers {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

// The provider's name must match exactly here, while the profiles are searched by normalised name.
// A blank key counts as none, so the caller goes on searching.
std::optional<std::string> key_in_entry(const Json& document, std::string_view provider) {
  const Json* providers = find_value(document, "/models/providers");
  if (!providers || !providers->is_object()) return std::nullopt;
  auto entry = providers->find(provider);
  if (entry == providers->end() || !entry->is_object()) return std::nullopt;
  auto key = entry->find("apiKey");
  if (key == entry->end() || !key->is_string()) return std::nullopt;
  auto trimmed = trim(key->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Result<std::optional<std::string>> find_provider_api_key(const Json& document,
                                                         config::KeyStore store,
                                                         std::string_view provider) {
  // A release without auth-profiles.json reads the key from the entry alone;
  // a leftover file of an older release is not its business, nor ours.
  if (store == config::KeyStore::kConfigEntry) return key_in_entry(document, provider);
  // The entry is the same for each agent, so a key there ends the search at the first agent
  // without a matching profile. With agents a and b, a profile of b counts only when a has none
  // and the entry has no key.
  for (const auto& agent_id : config::list_agent_ids(document)) {
    auto path = QM_TRY(config::auth_profiles_path(document, agent_id));
    auto profiles = QM_TRY(config::read_secret_json(path));
    if (profiles)
      if (auto key = api_key_in_profiles(*profiles, provider, normalize_auth_provider)) return key;
    if (auto key = key_in_entry(document, provider)) return key;
  }
  return std::optional<std::string>();
}

Result<AiConfigOverview> load_ai_config_overview() {
  logger().info("[AI 配置] 获取 AI 配置概览...");
  logger().info("[AI 配置] 配置文件路径: {}", path_text(shell::openclaw_config_path()));
  auto store = config::installed_key_store();
  auto document = QM_TRY(config::load_openclaw_config());
  {
    // The braces release the lock as soon as the import is done; the lookups below only read.
    auto guard = config::lock_config_write();
    QM_TRY_STATUS(import_oauth_credentials(guard, document, store));
  }
  logger().info("[AI 配置] 当前模式: 全局共享 AI 配置");
  // The level is tested first because redaction copies the whole document.
  if (logger().should_log(spdlog::level::debug))
    logger().debug("[AI 配置] 配置内容: {}", to_pretty_json_text(redact_credentials(document)));

  auto overview = overview_defaults(document);
  logger().info("[AI 配置] 主模型: {}", overview.primary_model.value_or("none"));
  logger().info("[AI 配置] 可用模型数: {}", overview.available_models.size());
  const Json* providers = find_value(document, "/models/providers");
  logger().info("[AI 配置] providers 节点存在: {}", providers != nullptr);
  // Missing or mistyped providers are no error: the defaults read above are still returned, with
  // an empty provider list.
  if (!providers || !providers->is_object()) {
    logger().info("[AI 配置] 未找到 providers 配置或格式不正确");
  } else {
    logger().info("[AI 配置] 找到 {} 个 Provider", providers->size());
    for (const auto& [name, entry] : providers->items()) {
      logger().info("[AI 配置] 解析 Provider: {}", name);
      auto key = QM_TRY(find_provider_api_key(document, store, name));
      overview.configured_providers.push_back(
          provider_record(name, entry, key, overview.primary_model));
    }
  }
  logger().info("[AI 配置] ✓ 最终结果 - 主模型: {}, {} 个 Provider, {} 个可用模型",
                overview.primary_model.value_or("none"), overview.configured_providers.size(),
                overview.available_models.size());
  return overview;
}

Result<AiConfigOverview> get_ai_config(const std::optional<Json>&) {
  return load_ai_config_overview();
}

}  // namespace qm::commands::providers
