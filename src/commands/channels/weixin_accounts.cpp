#include "commands/channels/weixin_accounts.h"

#include "base/text.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/channel_save.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"

namespace qm::commands::channels {

namespace {

constexpr std::string_view kWeixinId = "openclaw-weixin";
constexpr std::string_view kLegacyWeixinId = "wechat";

bool is_null_or_blank(const Json& value) {
  return value.is_null() ||
         (value.is_string() && trim(value.get_ref<const std::string&>()).empty());
}

// The plain write of openclaw.json alone: the gateway learns of a WeChat
// account from the plug-in's own files, so no refresh follows.
config::ConfigChange weixin_account_change() {
  return {.label = "微信账号",
          .refresh_gateway = false,
          .load = config::ConfigLoad::kFileOnly,
          .write = config::ConfigWrite::kPlain};
}

// The WeChat channel entry both writers start from: a copy of
// `channels.openclaw-weixin` (null counting as empty), else of the legacy
// `channels.wechat`, enabled, with a `dmPolicy`, normalised accounts and an
// `accounts` object.
Result<Json> weixin_channel_entry(Json& channels) {
  Json entry = Json::object();
  if (auto found = channels.find(std::string(kWeixinId)); found != channels.end())
    entry = *found;
  else if (auto legacy = channels.find(std::string(kLegacyWeixinId)); legacy != channels.end())
    entry = *legacy;
  if (entry.is_null()) entry = Json::object();
  if (!entry.is_object()) return fail("微信渠道配置格式无效");
  entry["enabled"] = true;
  if (!entry.contains("dmPolicy")) entry["dmPolicy"] = "pairing";
  normalize_channel_accounts(entry);
  if (Json& accounts = entry["accounts"]; !accounts.is_object()) accounts = Json::object();
  return entry;
}

// Puts the entry back as `channels.openclaw-weixin`, drops the legacy
// channel and reconciles the accounts with the plug-in's list, `slug` kept.
void store_weixin_channel_entry(Json& document, Json& channels, Json entry,
                                const std::string& slug) {
  channels[std::string(kWeixinId)] = std::move(entry);
  channels.erase(std::string(kLegacyWeixinId));
  sync_weixin_channel_accounts(document, {slug});
}

Json take_account(Json& accounts, const std::string& slug) {
  auto found = accounts.find(slug);
  if (found == accounts.end()) return nullptr;
  Json taken = std::move(*found);
  accounts.erase(found);
  return taken;
}

}  // namespace

void fill_missing_json_fields(Json& target, const Json* source) {
  if (!source || !source->is_object() || !target.is_object()) return;
  for (const auto& [key, value] : source->items()) {
    auto found = target.find(key);
    if (found == target.end() || is_null_or_blank(*found)) target[key] = value;
  }
}

Status persist_weixin_account(std::string_view reported_id, std::optional<std::string> requested_id,
                              std::optional<std::string> name) {
  auto slug = normalize_account_id(reported_id);
  if (!slug) return fail("微信扫码写入账号不能为空");
  std::optional<std::string> requested_slug;
  if (requested_id) requested_slug = normalize_account_id(*requested_id);
  std::string display_name(name ? trim(*name) : std::string_view());

  return config::run_config_transaction(
      weixin_account_change(), [&](config::ConfigEdit& edit) -> Status {
        Json& document = edit.document();
        // Checked before anything changes: a `plugins` or `plugins.entries`
        // of another kind is refused rather than replaced. `plugins.allow` is
        // never made here: a list naming only WeChat would switch off every
        // other plug-in.
        QM_TRY(config::object_at(document, {"plugins", "entries"}));
        Json* channels = QM_TRY(config::object_at(document, {"channels"}));
        Json entry = QM_TRY(weixin_channel_entry(*channels));

        std::optional<std::string> previous_default;
        if (auto chosen = entry.find("defaultAccount");
            chosen != entry.end() && chosen->is_string())
          previous_default = normalize_account_id(chosen->get_ref<const std::string&>());

        Json& accounts = entry["accounts"];
        Json former = take_account(accounts, *slug);
        Json requested = nullptr;
        if (requested_slug && *requested_slug != *slug)
          requested = take_account(accounts, *requested_slug);
        // The account the login was started for hands its settings to the
        // account that connected; the connected account's own former entry
        // fills what is still missing.
        Json account = Json::object();
        fill_missing_json_fields(account, &requested);
        fill_missing_json_fields(account, &former);
        if (!display_name.empty()) account["name"] = display_name;
        accounts[*slug] = std::move(account);

        bool keep_default = previous_default && *previous_default != *slug &&
                            previous_default != requested_slug &&
                            accounts.contains(*previous_default);
        if (!keep_default) entry["defaultAccount"] = *slug;

        store_weixin_channel_entry(document, *channels, std::move(entry), *slug);
        register_channel_plugin(document, kWeixinId);
        return ok();
      });
}

Result<std::string> set_weixin_account_display_name(const std::string& account_id,
                                                    const std::string& account_name) {
  auto slug = normalize_account_id(account_id);
  if (!slug) return fail("微信账号 ID 不能为空");
  std::string name(trim(account_name));
  if (name.empty()) return fail("显示名称不能为空");

  return config::edit_openclaw_config<std::string>(
      weixin_account_change(), [&](config::ConfigEdit& edit) -> Result<std::string> {
        Json& document = edit.document();
        Json* channels = QM_TRY(config::object_at(document, {"channels"}));
        Json entry = QM_TRY(weixin_channel_entry(*channels));
        Json& account = entry["accounts"][*slug];
        if (!account.is_object()) account = Json::object();
        account["name"] = name;
        if (auto chosen = entry.find("defaultAccount");
            chosen == entry.end() || !chosen->is_string() ||
            trim(chosen->get_ref<const std::string&>()).empty())
          entry["defaultAccount"] = *slug;
        normalize_channel_accounts(entry);
        store_weixin_channel_entry(document, *channels, std::move(entry), *slug);
        // OpenClaw refuses a `channels.openclaw-weixin` whose plug-in is not
        // named in `plugins.entries`; an entry already there (perhaps
        // switched off by the user) stays as it is.
        Json* entries = QM_TRY(config::object_at(document, {"plugins", "entries"}));
        if (!entries->contains(std::string(kWeixinId)))
          register_channel_plugin(document, kWeixinId);
        return Result<std::string>("微信账号显示名称已更新");
      });
}

}  // namespace qm::commands::channels
