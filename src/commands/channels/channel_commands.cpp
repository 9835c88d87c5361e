#include "commands/channels/channel_commands.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_accounts.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_includes.h"
#include "utils/shell/env_file.h"
#include "utils/shell/locations.h"

namespace qm::commands::channels {

namespace {

// What the list fills in for a channel where its settings lack it.
enum class Addition {
  kNone,
  kTelegramUser,        // defaultTo and allowFrom from the env file's user id
  kTestTarget,          // defaultTo from the env file's test target
  kWeixinAccounts,      // accounts reconciled with the plug-in's account list
  kDingtalkCredentials  // clientId and clientSecret from appKey and appSecret
};

struct ChannelListing {
  std::string_view id;
  Addition addition = Addition::kNone;
  std::string_view env_key;
};

constexpr std::array<ChannelListing, 9> kChannelList{{
    {"telegram", Addition::kTelegramUser, "OPENCLAW_TELEGRAM_USERID"},
    {"discord", Addition::kTestTarget, "OPENCLAW_DISCORD_TESTCHANNELID"},
    {"slack", Addition::kTestTarget, "OPENCLAW_SLACK_TESTCHANNELID"},
    {"feishu", Addition::kTestTarget, "OPENCLAW_FEISHU_TESTCHATID"},
    {"whatsapp"},
    {"imessage"},
    {"openclaw-weixin", Addition::kWeixinAccounts},
    {"dingtalk", Addition::kDingtalkCredentials},
    {"qqbot"},
}};

// The id WeChat was stored under before its plug-in took "openclaw-weixin".
constexpr std::string_view kLegacyWeixinId = "wechat";

using ChannelSettings = std::map<std::string, Json>;

void copy_when_missing(ChannelSettings& config, const std::string& from, const std::string& to) {
  if (config.contains(to)) return;
  if (auto found = config.find(from); found != config.end()) config[to] = found->second;
}

void reconcile_weixin_accounts(ChannelSettings& config) {
  normalize_channel_object_accounts(config);
  auto weixin_ids = read_weixin_account_ids();
  if (auto accounts = config.find("accounts");
      accounts != config.end() && accounts->second.is_object()) {
    prune_stale_weixin_accounts(accounts->second, AccountIds(weixin_ids.begin(), weixin_ids.end()));
    if (accounts->second.empty()) config.erase(accounts);
  }
  if (weixin_ids.empty()) return;
  auto& accounts = config["accounts"];
  if (!accounts.is_object()) accounts = Json::object();
  for (const auto& id : weixin_ids)
    if (!accounts.contains(id)) accounts[id] = Json{{"name", id}};
  auto chosen = config.find("defaultAccount");
  if (chosen == config.end() || !chosen->second.is_string() ||
      trim(chosen->second.get_ref<const std::string&>()).empty())
    config["defaultAccount"] = weixin_ids.front();
}

void add_missing_values(const ChannelListing& channel, ChannelSettings& config,
                        const shell::path& env_file) {
  switch (channel.addition) {
    case Addition::kNone:
      break;
    case Addition::kTestTarget:
      if (config.contains("defaultTo")) break;
      if (auto target = shell::get_env_file_value(env_file, channel.env_key))
        config["defaultTo"] = *target;
      break;
    case Addition::kTelegramUser:
      if (config.contains("defaultTo") || config.contains("allowFrom")) break;
      if (auto user = shell::get_env_file_value(env_file, channel.env_key)) {
        config["defaultTo"] = *user;
        config["allowFrom"] = Json::array({*user});
      }
      break;
    case Addition::kDingtalkCredentials:
      copy_when_missing(config, "appKey", "clientId");
      copy_when_missing(config, "appSecret", "clientSecret");
      break;
    case Addition::kWeixinAccounts:
      reconcile_weixin_accounts(config);
      break;
  }
}

// openclaw.json as written, includes not followed; none when it cannot be read.
std::optional<Json> authored_config() {
  auto text = config::read_openclaw_config_text();
  if (!text || !*text) return std::nullopt;
  auto authored = read_json5(**text);
  if (!authored) return std::nullopt;
  return std::move(authored->value);
}

// The included file a save of channel `id` writes; none when openclaw.json
// itself takes it.
std::optional<std::string> included_file_written(const std::optional<Json>& authored,
                                                 const std::string& id) {
  if (!authored) return std::nullopt;
  auto file = config::included_file_for(*authored, shell::openclaw_config_path(),
                                        Json::json_pointer("/channels") / id);
  if (!file) return std::nullopt;
  return file->filename().string();
}

}  // namespace

Result<std::vector<ChannelConfig>> get_channels_config() {
  auto& logger = log::get(log::kConfig);
  logger.info("[渠道配置] 获取渠道配置列表...");
  // The list and the file each channel's save writes come of one read.
  config::IncludeReadScope one_read;
  auto document = QM_TRY(config::load_openclaw_config());
  // A `channels` that is no object reads as nine absent channels.
  Json stored_channels = Json::object();
  if (auto found = document.find("channels"); found != document.end() && found->is_object())
    stored_channels = *found;
  auto authored = authored_config();
  auto env_file = shell::env_file_path();
  logger.debug("[渠道配置] 环境文件路径: {}", path_text(env_file));

  std::vector<ChannelConfig> answer;
  for (const auto& channel : kChannelList) {
    std::string id(channel.id);
    auto stored = stored_channels.find(id);
    if (stored == stored_channels.end() && channel.addition == Addition::kWeixinAccounts)
      stored = stored_channels.find(kLegacyWeixinId);
    bool stored_enabled = false;
    bool switched_off = false;
    ChannelSettings config;
    if (stored != stored_channels.end() && stored->is_object()) {
      for (const auto& [key, value] : stored->items()) {
        if (key == "enabled") {
          stored_enabled = value.is_boolean() && value.get<bool>();
          switched_off = value == Json(false);
        } else {
          config[key] = value;
        }
      }
    }
    add_missing_values(channel, config, env_file);
    // OpenClaw runs a channel unless its switch is false: one with settings
    // and no switch counts as on, one switched off stays off whatever it holds.
    bool enabled = !switched_off && (stored_enabled || !config.empty());
    answer.push_back({.id = id,
                      .channel_type = id,
                      .enabled = enabled,
                      .config = std::move(config),
                      .written_to = included_file_written(authored, id)});
  }
  logger.info("[渠道配置] ✓ 返回 {} 个渠道配置", answer.size());
  for (const auto& record : answer)
    logger.debug("[渠道配置] - {}: enabled={}", record.id, record.enabled);
  return answer;
}

bool is_channel_id(std::string_view id) {
  return std::ranges::any_of(kChannelList,
                             [&](const ChannelListing& channel) { return channel.id == id; });
}

}  // namespace qm::commands::channels
