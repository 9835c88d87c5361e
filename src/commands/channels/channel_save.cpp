#include "commands/channels/channel_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/channel_commands.h"
#include "commands/channels/channel_field_types.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/env_commands.h"
#include "commands/config/store/json_files.h"
#include "commands/config/store/object_at.h"
#include "commands/unicode_case.h"
#include "utils/shell/locations.h"

namespace qm::commands::channels {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWeixinId = "openclaw-weixin";
constexpr std::string_view kLegacyWeixinId = "wechat";

// Settings of one account that the page may send at the channel's top level;
// the save keeps them under `accounts`.
struct FlatAccountKeys {
  std::string_view channel;
  std::vector<std::string_view> keys;
};

const std::array<FlatAccountKeys, 6>& flat_account_keys() {
  static const std::array<FlatAccountKeys, 6> table{{
      {"telegram", {"botToken"}},
      {"whatsapp", {"authDir"}},
      {"imessage", {"cliPath", "dbPath", "remoteHost", "service", "region"}},
      {"slack", {"mode", "botToken", "appToken", "signingSecret"}},
      {"feishu",
       {"appId", "appSecret", "connectionMode", "domain", "verificationToken", "encryptKey",
        "webhookPath"}},
      {"discord", {"token"}},
  }};
  return table;
}

const FlatAccountKeys* flat_keys_of(std::string_view channel) {
  for (const auto& entry : flat_account_keys())
    if (entry.channel == channel) return &entry;
  return nullptr;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// Whether the record writes a value the stored entry does not hold: null
// and absent count as the same.
bool changes_value(const ChannelConfig& channel, const Json* stored, std::string_view key) {
  auto submitted = channel.config.find(std::string(key));
  if (submitted == channel.config.end()) return false;
  const Json* before = stored ? member(*stored, key) : nullptr;
  if (submitted->second.is_null()) return before && !before->is_null();
  return !before || *before != submitted->second;
}

// Only a flat key the record changes is moved: a single-account channel the
// user keeps at the top level (`botToken` beside `accounts` is OpenClaw's
// default account) stays as written.
void move_flat_keys_into_accounts(Json& entry, const Json* stored, const ChannelConfig& channel,
                                  const FlatAccountKeys& flat) {
  bool changed = std::ranges::any_of(flat.keys, [&](std::string_view key) {
    auto submitted = channel.config.find(std::string(key));
    return submitted != channel.config.end() && !submitted->second.is_null() &&
           changes_value(channel, stored, key);
  });
  if (!changed) return;
  std::string default_id = "default";
  if (const Json* chosen = member(entry, "defaultAccount"); is_non_blank_text(chosen))
    default_id = trim(chosen->get_ref<const std::string&>());
  if (const Json* accounts = member(entry, "accounts");
      accounts && accounts->is_object() && !accounts->empty()) {
    // The accounts already hold the settings: a stray top-level copy would
    // shadow them for the default account.
    for (auto key : flat.keys)
      if (changes_value(channel, stored, key)) entry.erase(std::string(key));
    if (!is_non_blank_text(member(entry, "defaultAccount")))
      entry["defaultAccount"] = entry["accounts"].begin().key();
    return;
  }
  Json account = Json::object();
  for (auto key : flat.keys) {
    auto found = entry.find(std::string(key));
    if (found == entry.end()) continue;
    if (!found->is_null()) account[std::string(key)] = std::move(*found);
    entry.erase(found);
  }
  if (account.empty()) return;
  entry["accounts"] = Json{{default_id, std::move(account)}};
  entry["defaultAccount"] = default_id;
}

// The list answers DingTalk's legacy `appKey` / `appSecret` as `clientId` /
// `clientSecret` where those are missing. A client key the record leaves as
// the list showed it is no change: the stored keys stay as they are. One the
// user changed replaces its legacy key.
void settle_dingtalk_credentials(Json& entry, const Json* stored, const ChannelConfig& channel) {
  for (auto [client, legacy] :
       {std::pair<std::string, std::string>{"clientId", "appKey"}, {"clientSecret", "appSecret"}}) {
    const Json* stored_client = stored ? member(*stored, client) : nullptr;
    const Json* shown =
        stored_client ? stored_client : (stored ? member(*stored, legacy) : nullptr);
    auto submitted = channel.config.find(client);
    Json sent = submitted == channel.config.end() ? Json() : submitted->second;
    bool unchanged = submitted == channel.config.end() || (shown ? *shown == sent : sent.is_null());
    if (!unchanged) {
      entry.erase(legacy);
      continue;
    }
    if (stored_client)
      entry[client] = *stored_client;
    else
      entry.erase(client);
    if (const Json* stored_legacy = stored ? member(*stored, legacy) : nullptr)
      entry[legacy] = *stored_legacy;
  }
}

// The stored entry of the channel, an object or none; for WeChat the one
// from before the plug-in took the id "openclaw-weixin" when that is absent.
const Json* stored_entry(const Json& channels, std::string_view id) {
  const Json* stored = member(channels, id);
  if (!stored && id == kWeixinId) stored = member(channels, kLegacyWeixinId);
  return stored && stored->is_object() ? stored : nullptr;
}

Json channel_entry(const Json* stored, const ChannelConfig& channel,
                   const WeixinSubmission& weixin) {
  bool is_weixin = channel.id == kWeixinId;
  Json entry = stored ? *stored : Json::object();
  if (is_weixin) {
    // Accounts the page took away all of are gone, not kept from the file.
    if (weixin.had_accounts && !channel.config.contains("accounts")) entry.erase("accounts");
    if (weixin.had_default_account && !channel.config.contains("defaultAccount"))
      entry.erase("defaultAccount");
  }
  for (const auto& [key, value] : channel.config) {
    if (value.is_null())
      entry.erase(key);
    else
      entry[key] = value;
  }
  if (channel.id == "dingtalk") settle_dingtalk_credentials(entry, stored, channel);
  if (const auto* flat = flat_keys_of(channel.id))
    move_flat_keys_into_accounts(entry, stored, channel, *flat);
  if (is_weixin) normalize_channel_accounts(entry);
  return entry;
}

bool is_non_empty_array(const Json* value) {
  return value && value->is_array() && !value->empty();
}

}  // namespace

bool is_non_blank_text(const Json* value) {
  return value && value->is_string() && !trim(value->get_ref<const std::string&>()).empty();
}

Json& object_member(Json& object, const std::string& key) {
  Json& value = object[key];
  if (!value.is_object()) value = Json::object();
  return value;
}

bool is_plain_account_id(std::string_view id) {
  if (id.empty() || id == "." || id.find("..") != std::string_view::npos) return false;
  return std::ranges::none_of(id, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f;
  });
}

WeixinSubmission prepare_weixin_submission(ChannelConfig& channel) {
  WeixinSubmission weixin;
  if (channel.id != kWeixinId) return weixin;
  auto& config = channel.config;
  weixin.had_accounts = config.contains("accounts");
  weixin.had_default_account = config.contains("defaultAccount");
  normalize_channel_object_accounts(config);
  auto known = read_weixin_account_ids();
  AccountIds known_ids(known.begin(), known.end());
  if (auto accounts = config.find("accounts");
      accounts != config.end() && accounts->second.is_object()) {
    prune_stale_weixin_accounts(accounts->second, known_ids);
    if (accounts->second.empty()) config.erase(accounts);
  }
  // A record that never named accounts removes none.
  if (!weixin.had_accounts) return weixin;
  const Json* kept = nullptr;
  if (auto accounts = config.find("accounts"); accounts != config.end()) kept = &accounts->second;
  AccountIds seen;
  for (const auto& id : known) {
    // The submitted keys are slugs by now; the plug-in's list holds its ids
    // as it wrote them ("Bot-A", "abc@im.bot").
    if (auto slug = normalize_account_id(id);
        slug && kept && kept->is_object() && kept->contains(*slug))
      continue;
    if (!seen.insert(id).second) continue;
    if (!is_plain_account_id(id)) {
      log::get(log::kConfig)
          .warn("[保存渠道配置] 跳过无效的微信账号 ID: {}", json_string_literal(id));
      continue;
    }
    weixin.removed_ids.push_back(id);
  }
  return weixin;
}

namespace {

// The legacy WeChat plug-in id gives way to "openclaw-weixin" in
// `plugins.allow` and `plugins.entries`, its entry (the user's switch and
// settings) kept under the new id unless one is there already.
void rename_legacy_weixin_plugin(Json& document) {
  auto plugins = document.find("plugins");
  if (plugins == document.end() || !plugins->is_object()) return;
  const Json legacy(kLegacyWeixinId);
  const Json current(kWeixinId);
  if (auto allow = plugins->find("allow"); allow != plugins->end() && allow->is_array() &&
                                           std::ranges::find(*allow, legacy) != allow->end()) {
    // Added before the legacy id goes: a list that named only "wechat" must
    // not become an empty one, which lets every plug-in load.
    if (std::ranges::find(*allow, current) == allow->end()) allow->push_back(current);
    remove_legacy_wechat_ids(*allow);
  }
  if (auto entries = plugins->find("entries"); entries != plugins->end() && entries->is_object()) {
    auto former = entries->find(std::string(kLegacyWeixinId));
    if (former == entries->end()) return;
    if (!entries->contains(std::string(kWeixinId)))
      (*entries)[std::string(kWeixinId)] = std::move(*former);
    entries->erase(std::string(kLegacyWeixinId));
  }
}

}  // namespace

void register_channel_plugin(Json& document, std::string_view id) {
  const std::string key(id);
  if (id == kWeixinId) rename_legacy_weixin_plugin(document);
  Json& plugins = object_member(document, "plugins");
  if (auto allow = plugins.find("allow"); allow != plugins.end() && is_non_empty_array(&*allow)) {
    if (std::find(allow->begin(), allow->end(), Json(key)) == allow->end()) allow->push_back(key);
  }
  Json& entries = object_member(plugins, "entries");
  // OpenClaw refuses `channels.<id>` of a channel only a plug-in brings
  // unless the plug-in is named here.
  // Only `enabled` is ours; the rest of the entry (the plug-in's own `config`)
  // stays as the user or the plug-in left it.
  object_member(entries, key)["enabled"] = true;
}

Status put_channel_config(Json& document, const ChannelConfig& channel,
                          const WeixinSubmission& weixin) {
  // A document that is no object is refused rather than replaced.
  if (!document.is_object()) return fail(config::invalid_config_format(""));
  bool is_weixin = channel.id == kWeixinId;
  static const Json kNoChannels = Json::object();
  const Json* stored_channels = member(document, "channels");
  const Json* stored = stored_entry(stored_channels ? *stored_channels : kNoChannels, channel.id);
  Json entry = channel_entry(stored, channel, weixin);
  // A record with nothing in it for a channel that is not stored creates
  // nothing: no entry, no plug-in.
  if (!stored && entry.empty()) return ok();
  // A save that changes the channel is the user setting it up: a switch
  // left off (or none, for a new channel) is turned on, and so is the
  // plug-in, or the change would never run. An absent switch on a stored
  // channel already means on to OpenClaw and stays absent. A save that
  // changes nothing leaves both as the user keeps them, and an `enabled` the
  // record sends is the user's own word.
  bool changed = !stored;
  if (stored) {
    // WeChat's accounts are tidied on every save: the tidying alone is no
    // change of the user's.
    Json before = *stored;
    if (is_weixin) normalize_channel_accounts(before);
    changed = entry != before;
  }
  auto chosen = channel.config.find("enabled");
  bool switch_chosen = chosen != channel.config.end() && !chosen->second.is_null();
  if (changed && !switch_chosen && (!stored || entry.contains("enabled"))) entry["enabled"] = true;
  bool turned_on = changed && entry.value("enabled", Json(true)) != Json(false);

  Json& channels = object_member(document, "channels");
  channels[channel.id] = std::move(entry);
  if (is_weixin) {
    channels.erase(std::string(kLegacyWeixinId));
    AccountIds slugs;
    if (const Json* accounts = member(channels[channel.id], "accounts");
        accounts && accounts->is_object())
      for (const auto& [key, value] : accounts->items())
        if (auto slug = normalize_account_id(key)) slugs.insert(std::move(*slug));
    prune_channel_bindings(document, slugs);
  }

  if (turned_on)
    register_channel_plugin(document, channel.id);
  else if (is_weixin)
    rename_legacy_weixin_plugin(document);
  return ok();
}

void remove_weixin_account_files(const std::vector<std::string>& removed_ids) {
  if (removed_ids.empty()) return;
  auto state = shell::openclaw_state_dir();
  auto folder = state / "openclaw-weixin";
  std::error_code ignored;

  std::set<std::string, std::less<>> removed(removed_ids.begin(), removed_ids.end());
  Json remaining = Json::array();
  for (auto& id : read_weixin_account_ids())
    if (!removed.contains(id)) remaining.push_back(std::move(id));
  if (remaining.empty())
    fs::remove(folder / "accounts.json", ignored);
  else
    (void)config::write_json_file(folder / "accounts.json", remaining);

  for (const auto& id : removed_ids) {
    // prepare_weixin_submission let only plain names through; asked again
    // here because a path is about to be made of the id.
    if (!is_plain_account_id(id)) continue;
    for (const char* suffix : {".json", ".sync.json", ".context-tokens.json"})
      fs::remove(folder / "accounts" / (id + suffix), ignored);
    std::string sanitized(trim(id));
    for (auto& c : sanitized)
      if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    for (auto at = sanitized.find(".."); at != std::string::npos; at = sanitized.find("..", at))
      sanitized.replace(at, 2, "_");
    if (sanitized.empty() || sanitized == "_") continue;
    fs::remove(state / "credentials" / fmt::format("openclaw-weixin-{}-allowFrom.json", sanitized),
               ignored);
  }
}

void remove_channel_env_values(const config::ConfigWriteGuard& held, std::string_view id) {
  auto upper = unicode_upper(id);
  for (const char* suffix : {"USERID", "TESTCHATID", "TESTCHANNELID"})
    (void)config::remove_env_value(held, fmt::format("OPENCLAW_{}_{}", upper, suffix));
}

Status check_channel_id(std::string_view id) {
  if (!is_channel_id(id)) return fail("渠道 ID 无效: {}", json_string_literal(id));
  return ok();
}

Result<std::string> save_channel_config(ChannelConfig channel) {
  QM_TRY_STATUS(check_channel_id(channel.id));
  auto& logger = log::get(log::kConfig);
  logger.info("[保存渠道配置] 保存渠道配置: {} ({})", channel.id, channel.channel_type);
  logger.debug("[保存渠道配置] 环境文件路径: {}", path_text(shell::env_file_path()));
  // Read before the lock: the plug-in, another process, writes its list.
  auto weixin = prepare_weixin_submission(channel);
  // A value OpenClaw would refuse the whole file for is refused here, before
  // anything is written.
  QM_TRY_STATUS(check_channel_field_types(channel));

  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "渠道配置"}, [&](config::ConfigEdit& edit) -> Status {
        QM_TRY_STATUS(put_channel_config(edit.document(), channel, weixin));
        // The env file is changed under the same lock as openclaw.json.
        edit.after_save([&, &held = edit.held()]() -> Status {
          remove_channel_env_values(held, channel.id);
          remove_weixin_account_files(weixin.removed_ids);
          return ok();
        });
        return ok();
      }));
  logger.info("[保存渠道配置] ✓ {} 配置保存成功", channel.channel_type);
  return fmt::format("{} 配置已保存", channel.channel_type);
}

}  // namespace qm::commands::channels
