#pragma once
// The Feishu/Lark QR login of the channels page: `start_feishu_qr_login`
// runs the registration's init and begin and answers the address to draw as
// a QR code; `poll_feishu_qr_login` polls once and, once the user confirmed,
// writes the new application's credentials as an account of
// `channels.feishu` (a plain write, no gateway refresh). The page holds the
// device code and the domain between the calls.

#include <cstdint>
#include <optional>
#include <string>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"

namespace qm::commands::channels {

struct FeishuQrStartResult {
  // The begin answer's address with from=oc_onboard&tp=ob_cli_app added.
  std::string qr_url;
  std::string user_code;
  std::string device_code;
  std::uint64_t interval = 5;     // seconds
  std::uint64_t expire_in = 600;  // seconds
  std::string domain;             // "feishu" or "lark"
};
QM_RECORD(FeishuQrStartResult, qr_url, user_code, device_code, interval, expire_in, domain)

struct FeishuQrPollResult {
  std::string status;  // "pending", "expired", "denied", "error", "success"
  std::string message;
  // The domain of the call's last poll ("lark" after a Lark re-poll).
  std::string domain;
};
QM_RECORD(FeishuQrPollResult, status, message, domain)

struct FeishuQrPollArgs {
  std::string device_code;
  std::string domain;
  std::string account_id;
  std::optional<std::string> account_name;
};
QM_ARGS(FeishuQrPollArgs, device_code, domain, account_id, account_name)

// The account a confirmed login writes.
struct FeishuQrAccount {
  std::string id;  // trimmed
  std::optional<std::string> name;
  std::string app_id;
  std::string app_secret;
  std::string domain;
};

// The edit of the document: `channels.feishu` enabled with its defaults
// where missing, the domain, the account's appId, appSecret, domain (and
// name when one is given) and `defaultAccount` when it is missing or blank;
// the plug-in named through register_channel_plugin. Refused, with the
// document to be left unwritten: "飞书渠道配置格式无效" for a `channels.feishu`
// that is neither an object nor null, "飞书扫码写入账号不能为空" for an empty
// id, "<step> 配置格式无效" for a document, `channels`, `plugins` or
// `plugins.entries` of another kind.
Status put_feishu_qr_account(Json& document, const FeishuQrAccount& account);

// Errors: "请求飞书登录接口失败: {}", "解析飞书登录接口响应失败: {}",
// "当前环境不支持飞书 client_secret 登录方式", "解析飞书二维码地址失败: {}",
// the refusal of an unsafe service address.
Result<FeishuQrStartResult> start_feishu_qr_login(const std::optional<std::string>& domain);

// Errors: the request and answer errors of the start, then on success those
// of put_feishu_qr_account and of the configuration's load and write.
Result<FeishuQrPollResult> poll_feishu_qr_login(const FeishuQrPollArgs& args);

}  // namespace qm::commands::channels
