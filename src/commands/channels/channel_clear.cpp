/*
 * Takes one channel out of the configuration document, then out of the env file.
 * clear_channel_config checks the id and opens a transaction whose body passes the document to
 * remove_channel_config and registers the env-file removal to run after the save.
 * remove_channel_config works through `channels`, the WeChat bindings, `plugins.allow` and
 * `plugins.entries` in that order, because what it finds in the allow list decides whether the
 * plug-in's entry is erased or switched off.
 */
#include "commands/channels/channel_clear.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/channel_save.h"
#include "commands/config/store/config_transaction.h"

namespace qm::commands::channels {

namespace {

constexpr std::string_view kWeixinId = "openclaw-weixin";
constexpr std::string_view kLegacyWeixinId = "wechat";

// The pointer leads into the document itself, so edits through it change what is saved. A missing
// key and a value that is no object both give null, which lets callers skip that part without
// creating it.
Json* existing_object(Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

}  // namespace

void remove_channel_config(Json& document, std::string_view id) {
  auto& logger = log::get(log::kConfig);
  bool is_weixin = id == kWeixinId;
  if (Json* channels = existing_object(document, "channels")) {
    channels->erase(std::string(id));
    if (is_weixin) channels->erase(std::string(kLegacyWeixinId));
    logger.info("[清空渠道配置] 已从 channels 中删除: {}", id);
  }
  // Every WeChat route binding, "*" included: the channel is gone.
  if (is_weixin) prune_channel_bindings(document, {});
  Json* plugins = existing_object(document, "plugins");
  if (!plugins) return;
  bool switched_off = false;
  if (auto allow = plugins->find("allow"); allow != plugins->end() && allow->is_array()) {
    auto is_channel_id = [&](const Json& item) {
      return item == Json(std::string(id)) ||
             (is_weixin && item == Json(std::string(kLegacyWeixinId)));
    };
    // OpenClaw reads an empty list as no restriction at all: a list that
    // named only this channel keeps it, and the plug-in's entry switches it
    // off instead.
    if (!allow->empty() && std::ranges::all_of(*allow, is_channel_id)) {
      switched_off = true;
    } else {
      // Elements that are no matching text are kept in order, whatever their type. An empty list
      // also comes this way and stays empty.
      Json kept = Json::array();
      for (auto& item : *allow)
        if (!is_channel_id(item)) kept.push_back(std::move(item));
      *allow = std::move(kept);
      logger.info("[清空渠道配置] 已从 plugins.allow 中删除: {}", id);
    }
  }
  if (switched_off) {
    Json& entries = object_member(*plugins, "entries");
    entries[std::string(id)] = Json{{"enabled", false}};
    // Each element equals one of the channel's ids here, so reading it as a string cannot throw.
    // For WeChat with `allow` ["wechat"], both `openclaw-weixin` and `wechat` end up with
    // `enabled` false.
    for (const auto& item : (*plugins)["allow"])
      entries[item.get<std::string>()] = Json{{"enabled", false}};
    logger.info("[清空渠道配置] 已在 plugins.entries 中停用: {}", id);
  } else if (Json* entries = existing_object(*plugins, "entries")) {
    entries->erase(std::string(id));
    if (is_weixin) entries->erase(std::string(kLegacyWeixinId));
    logger.info("[清空渠道配置] 已从 plugins.entries 中删除: {}", id);
  }
}

Result<std::string> clear_channel_config(const std::string& channel_id) {
  QM_TRY_STATUS(check_channel_id(channel_id));
  auto& logger = log::get(log::kConfig);
  logger.info("[清空渠道配置] 清空渠道配置: {}", channel_id);
  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "渠道配置"}, [&](config::ConfigEdit& edit) -> Status {
        remove_channel_config(edit.document(), channel_id);
        // The env file is changed under the same lock as openclaw.json.
        edit.after_save([&, &held = edit.held()]() -> Status {
          remove_channel_env_values(held, channel_id);
          return ok();
        });
        return ok();
      }));
  logger.info("[清空渠道配置] ✓ {} 配置已清空", channel_id);
  return fmt::format("{} 配置已清空", channel_id);
}

}  // namespace qm::commands::channels
