/*
 * Carries the registration exchange over HTTP and interprets its poll answers. A form is encoded,
 * posted to the checked accounts base and returned as raw body text; the header's templates then
 * decode that text into a record, and feishu_poll_verdict turns a poll record into a status and
 * message. Transport failures and redirects become errors here, while other HTTP statuses are left
 * for the body to explain.
 */
#include "commands/channels/feishu_registration.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/channels/feishu_endpoints.h"
#include "commands/unicode_case.h"
#include "platform/http_client.h"

namespace qm::commands::channels {
namespace {

constexpr std::string_view kRegistrationPath = "/oauth/v1/app/registration";
// 1,048,576 bytes; a longer answer fails with the collector's message instead of being held in
// memory.
constexpr std::size_t kAnswerLimitBytes = 1024 * 1024;

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// Works byte by byte, so UTF-8 text becomes one escape per byte: "é" gives "%C3%A9". "a b&c" gives
// "a+b%26c", which keeps an "&" inside a value from starting a new pair.
void append_form_encoded(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // The byte must be unsigned: where char is signed, a byte from 0x80 up would be negative and
  // index outside kHex.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High half first: "&" is 0x26, so 2 and then 6 follow the percent sign.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

// The view points into `form`, which must outlive it; a form without an action gives an empty one.
std::string_view form_action(const FeishuForm& form) {
  for (const auto& [name, value] : form)
    if (name == "action") return value;
  return {};
}

}  // namespace

// Domains need to pass through here before a request, because post_feishu_registration_body
// compares with "lark" exactly and would send "Lark" to Feishu.
std::string normalize_feishu_domain(const std::optional<std::string>& domain) {
  if (!domain) return "feishu";
  return unicode_lower(trim(*domain)) == "lark" ? "lark" : "feishu";
}

std::string encode_feishu_form(const FeishuForm& form) {
  std::string body;
  for (const auto& [name, value] : form) {
    // Testing the body is enough to find the first pair, since even an empty name and value leave
    // "=" behind.
    if (!body.empty()) body += '&';
    append_form_encoded(body, name);
    body += '=';
    append_form_encoded(body, value);
  }
  return body;
}

Result<std::string> post_feishu_registration_body(std::string_view domain, const FeishuForm& form) {
  // The base is resolved on each request, so a refused address returns here before anything is
  // sent.
  auto base = QM_TRY(feishu_base(FeishuService::kAccounts, domain == "lark"));
  platform::HttpRequest request{
      .url = fmt::format("{}{}", base, kRegistrationPath),
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .body = encode_feishu_form(form),
      // A redirect could lead the device code, and the secret it yields, to
      // an address that was never checked.
      .follow_redirects = false,
  };
  // The form holds the device code: only the action and the address are logged.
  logger().info("[飞书扫码] 请求 {}: {}", form_action(form),
                platform::url_without_credentials(request.url));
  // kAny keeps the body whatever the status, which a pending poll answered with 400 depends on.
  platform::HttpBodyCollector reply(
      platform::HttpBodyCollector::Statuses::kAny,
      platform::HttpBodyCollector::Limit{.bytes = kAnswerLimitBytes, .too_long = "响应内容过大"});
  auto sent = platform::http_send(
      request,
      platform::HttpLimits{.connect = kFeishuRegistrationLimit, .total = kFeishuRegistrationLimit},
      reply);
  if (!sent) {
    // A body that broke off or grew too large did get an answer: it is unreadable.
    if (sent.error().stage == platform::HttpFailure::kBody ||
        sent.error().stage == platform::HttpFailure::kReceiver)
      return fail("解析飞书登录接口响应失败: {}", sent.error().text);
    return fail("请求飞书登录接口失败: {}", sent.error().text);
  }
  // Since redirects aren't followed, a 302 arrives here as a finished reply. Without this check
  // its body would be read as the service's answer and reported as unreadable.
  if (reply.status() >= 300 && reply.status() < 400)
    return fail("请求飞书登录接口失败: 接口返回重定向 (HTTP {})，已拒绝跟随", reply.status());
  // The status is not judged: the service answers pending polls with 400 and
  // its verdict in the body.
  return std::string(reply.body());
}

Result<FeishuRegistrationPollResponse> poll_feishu_registration(std::string_view domain,
                                                                std::string_view device_code) {
  return post_feishu_registration_form<FeishuRegistrationPollResponse>(
      domain, {{"action", "poll"}, {"device_code", std::string(device_code)}});
}

// The order matters: both credentials win over any error in the same answer.
FeishuPollVerdict feishu_poll_verdict(const FeishuRegistrationPollResponse& answer) {
  if (answer.client_id && answer.client_secret) return {"success", ""};
  // An answer with neither an error nor both credentials also counts as pending, so a lone
  // client_id keeps the caller polling.
  if (!answer.error || *answer.error == "authorization_pending") return {"pending", "等待扫码确认"};
  const auto& code = *answer.error;
  // Still pending, with no new interval in the verdict; only the message tells the caller to keep
  // waiting.
  if (code == "slow_down") return {"pending", "请继续等待扫码确认"};
  if (code == "access_denied") return {"denied", "登录已被取消"};
  if (code == "expired_token") return {"expired", "二维码已过期，请重新生成"};
  // An unlisted code "x" without a description becomes "x: 未知错误".
  return {"error", fmt::format("{}: {}", code, answer.error_description.value_or("未知错误"))};
}

}  // namespace qm::commands::channels
