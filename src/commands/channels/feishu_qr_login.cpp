/*
 * Runs the QR login in two stateless steps and stores the credentials it yields.
 * start_feishu_qr_login obtains a device code and the address to draw; the caller then passes the
 * device code and domain to poll_feishu_qr_login, once per poll. A poll that finds both
 * credentials packs them into a FeishuQrAccount, and put_feishu_qr_account merges that into the
 * configuration document inside a config edit. Other verdicts go back to the caller without
 * touching the configuration.
 */
#include "commands/channels/feishu_qr_login.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_save.h"
#include "commands/channels/feishu_registration.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"
#include "platform/http_client.h"

namespace qm::commands::channels {
namespace {

// Seconds, used when the begin answer leaves the value out; they equal the defaults of
// FeishuQrStartResult.
constexpr std::uint64_t kDefaultInterval = 5;
constexpr std::uint64_t kDefaultExpireIn = 600;

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// Each step builds on the address the one before returned, so the result carries both parameters.
// A failure at any step is reported under the same prefix.
Result<std::string> onboarding_qr_url(std::string_view address) {
  auto parsed = platform::parse_absolute_url(address);
  if (!parsed) return fail("解析飞书二维码地址失败: {}", parsed.error());
  auto with_from = platform::url_with_query_parameter(*parsed, "from", "oc_onboard");
  if (!with_from) return fail("解析飞书二维码地址失败: {}", with_from.error());
  auto with_tp = platform::url_with_query_parameter(*with_from, "tp", "ob_cli_app");
  if (!with_tp) return fail("解析飞书二维码地址失败: {}", with_tp.error());
  return std::move(*with_tp);
}

}  // namespace

Status put_feishu_qr_account(Json& document, const FeishuQrAccount& account) {
  Json& channels = *QM_TRY(config::object_at(document, {"channels"}));
  // register_channel_plugin would replace a `plugins` of another kind.
  QM_TRY(config::object_at(document, {"plugins", "entries"}));

  // The channel is built in a copy and put back only after the last refusal below, so a refused
  // login leaves the stored `channels.feishu` as it was.
  Json entry = Json::object();
  if (auto stored = channels.find("feishu"); stored != channels.end() && !stored->is_null()) {
    if (!stored->is_object()) return fail("飞书渠道配置格式无效");
    entry = *stored;
  }
  entry["enabled"] = true;
  // Only the presence of the key counts: a stored "dmPolicy" of "open" stays, and so would a null,
  // while a missing "groupPolicy" becomes "allowlist".
  for (const auto& [key, fallback] :
       {std::pair{"dmPolicy", "pairing"}, std::pair{"groupPolicy", "allowlist"},
        std::pair{"connectionMode", "websocket"}})
    if (!entry.contains(key)) entry[key] = fallback;
  // Unlike the defaults above, this is overwritten by each login. The account also gets its own
  // domain below, so the two can differ once a later login uses the other service.
  entry["domain"] = account.domain;

  // The poll trims the id before it gets here, so an id of spaces is refused as empty too.
  if (account.id.empty()) return fail("飞书扫码写入账号不能为空");
  Json& written = object_member(object_member(entry, "accounts"), account.id);
  written["appId"] = account.app_id;
  written["appSecret"] = account.app_secret;
  written["domain"] = account.domain;
  // A missing or blank name writes nothing, rather than storing an empty one.
  if (account.name)
    if (auto name = trim(*account.name); !name.empty()) written["name"] = std::string(name);
  // A usable default is kept: with "a" stored, logging in as "b" adds "b" but leaves "a" the
  // default.
  if (auto chosen = entry.find("defaultAccount");
      chosen == entry.end() || !is_non_blank_text(&*chosen))
    entry["defaultAccount"] = account.id;

  channels["feishu"] = std::move(entry);
  register_channel_plugin(document, "feishu");
  return ok();
}

Result<FeishuQrStartResult> start_feishu_qr_login(const std::optional<std::string>& domain) {
  auto chosen = normalize_feishu_domain(domain);
  logger().info("[飞书扫码] 发起扫码登录 ({})", chosen);
  auto init = QM_TRY(
      post_feishu_registration_form<FeishuRegistrationInitResponse>(chosen, {{"action", "init"}}));
  // The init answer serves only this check. It comes before begin so that no device code is
  // requested for a login that could not yield a secret.
  if (std::ranges::find(init.supported_auth_methods, "client_secret") ==
      init.supported_auth_methods.end())
    return fail("当前环境不支持飞书 client_secret 登录方式");
  auto begin = QM_TRY(post_feishu_registration_form<FeishuRegistrationBeginResponse>(
      chosen, {{"action", "begin"},
               {"archetype", "PersonalAgent"},
               {"auth_method", "client_secret"},
               {"request_user_info", "open_id"}}));
  // The fallbacks apply only to missing values; an interval of 0 from the service is passed on as
  // 0.
  return FeishuQrStartResult{
      .qr_url = QM_TRY(onboarding_qr_url(begin.verification_uri_complete)),
      .user_code = std::move(begin.user_code),
      .device_code = std::move(begin.device_code),
      .interval = begin.interval.value_or(kDefaultInterval),
      .expire_in = begin.expire_in.value_or(kDefaultExpireIn),
      .domain = chosen,
  };
}

Result<FeishuQrPollResult> poll_feishu_qr_login(const FeishuQrPollArgs& args) {
  auto domain = normalize_feishu_domain(args.domain);
  auto answer = QM_TRY(poll_feishu_registration(domain, args.device_code));
  // A Lark tenant confirmed on the Feishu service: its credentials come from Lark.
  if (answer.user_info && answer.user_info->tenant_brand == "lark" && domain != "lark") {
    // The same device code is polled again and the second answer replaces the first, so the
    // verdict rests on Lark's reply. The domain test above limits a call to two requests. The
    // result carries "lark", so a caller that sends it back next time goes straight to Lark.
    domain = "lark";
    answer = QM_TRY(poll_feishu_registration(domain, args.device_code));
  }
  auto verdict = feishu_poll_verdict(answer);
  // Pending, denied, expired and error verdicts are ordinary results; a failed Result means that
  // the request, the answer or the configuration edit failed.
  if (verdict.status != "success")
    return FeishuQrPollResult{std::move(verdict.status), std::move(verdict.message), domain};

  // Both dereferences rely on the verdict: feishu_poll_verdict answers "success" only when
  // client_id and client_secret are present.
  FeishuQrAccount account{.id = std::string(trim(args.account_id)),
                          .name = args.account_name,
                          .app_id = *answer.client_id,
                          .app_secret = *answer.client_secret,
                          .domain = domain};
  // The credentials are never logged; the account id is.
  logger().info("[飞书扫码] 扫码确认成功，写入账号 {} ({})", account.id, domain);
  return config::edit_openclaw_config<FeishuQrPollResult>(
      {.label = "飞书扫码登录",
       .refresh_gateway = false,
       .load = config::ConfigLoad::kFileOnly,
       .write = config::ConfigWrite::kPlain},
      [&](config::ConfigEdit& edit) -> Result<FeishuQrPollResult> {
        QM_TRY_STATUS(put_feishu_qr_account(edit.document(), account));
        // Made only after the account was put into the document, and it supplies the message that
        // the success verdict leaves empty.
        return FeishuQrPollResult{
            "success", fmt::format("飞书扫码登录成功，配置已写入账号 {}", account.id), domain};
      });
}

}  // namespace qm::commands::channels
