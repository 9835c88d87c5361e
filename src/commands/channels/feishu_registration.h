#pragma once
// The Feishu/Lark app-registration exchange of the QR login: `init` (which
// authentication methods the accounts service offers), `begin` (a device
// code, a user code and the address behind the QR code) and `poll` (whether
// the user confirmed; then the new application's client_id and
// client_secret). All three are form POSTs to one endpoint of the accounts
// service; nothing is kept between calls.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"
#include "base/text.h"

namespace qm::commands::channels {

struct FeishuRegistrationInitResponse {
  std::vector<std::string> supported_auth_methods;
};
QM_ARGS_VERBATIM(FeishuRegistrationInitResponse, supported_auth_methods)

struct FeishuRegistrationBeginResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri_complete;
  std::optional<std::uint64_t> interval;
  std::optional<std::uint64_t> expire_in;
};
QM_ARGS_VERBATIM(FeishuRegistrationBeginResponse, device_code, user_code, verification_uri_complete,
                 interval, expire_in)

struct FeishuRegistrationPollUserInfo {
  std::optional<std::string> open_id;
  std::optional<std::string> tenant_brand;
};
QM_ARGS_VERBATIM(FeishuRegistrationPollUserInfo, open_id, tenant_brand)

struct FeishuRegistrationPollResponse {
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<FeishuRegistrationPollUserInfo> user_info;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};
QM_ARGS_VERBATIM(FeishuRegistrationPollResponse, client_id, client_secret, user_info, error,
                 error_description)

// Name and value pairs, sent in this order.
using FeishuForm = std::vector<std::pair<std::string, std::string>>;

// A stalled accounts service fails the request after this long instead of
// holding its command for ever.
inline constexpr auto kFeishuRegistrationLimit = std::chrono::seconds(30);

// "lark" for a domain that is "lark" once trimmed and lowered; "feishu" for
// every other text and for none.
std::string normalize_feishu_domain(const std::optional<std::string>& domain);

// "action=begin&archetype=PersonalAgent": the pairs form-encoded.
std::string encode_feishu_form(const FeishuForm& form);

// POSTs the form to the registration endpoint of the domain's accounts
// service (Lark for exactly "lark", else Feishu) and answers the body
// whatever the HTTP status, its bytes as they came. A redirect is not followed. Errors: the refusal
// of an unsafe base (feishu_endpoints.h), "请求飞书登录接口失败: {}".
Result<std::string> post_feishu_registration_body(std::string_view domain, const FeishuForm& form);

// The answer read as the record T: "解析飞书登录接口响应失败: {}" for a body
// that is not UTF-8 (a repaired one would store a corrupted secret) or not
// JSON, gives a key twice, lacks a required key or has a value of the wrong
// type.
template <class T>
Result<T> read_feishu_registration_answer(std::string_view body) {
  if (!is_valid_utf8(body))
    return fail("解析飞书登录接口响应失败: {}", "stream did not contain valid UTF-8");
  auto parsed = parse_json_noting_duplicate_keys(body);
  if (!parsed) return fail("解析飞书登录接口响应失败: {}", parsed.error());
  auto record = decode_arg<T>(parsed->value, JsonPlace{&parsed->duplicate_keys});
  if (!record) return fail("解析飞书登录接口响应失败: {}", record.error());
  return std::move(*record);
}

// One request of the exchange, read as the record T.
template <class T>
Result<T> post_feishu_registration_form(std::string_view domain, const FeishuForm& form) {
  auto body = QM_TRY(post_feishu_registration_body(domain, form));
  return read_feishu_registration_answer<T>(body);
}

// The poll form with the device code as given.
Result<FeishuRegistrationPollResponse> poll_feishu_registration(std::string_view domain,
                                                                std::string_view device_code);

// What a poll answer means: "pending", "expired", "denied", "error" or
// "success" (both credentials present; its message is the caller's).
struct FeishuPollVerdict {
  std::string status;
  std::string message;
};
FeishuPollVerdict feishu_poll_verdict(const FeishuRegistrationPollResponse& answer);

}  // namespace qm::commands::channels
