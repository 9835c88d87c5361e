#pragma once
// The WeChat QR login: the page starts a login, which asks the login helper
// (weixin_helper.h) for a QR code and leaves a job waiting for the scan; the
// page then polls the session, passes on the digits that the phone shows
// when WeChat asks for them, and may cancel. A connected account is written
// into openclaw.json by persist_weixin_account.
//
// Sessions live in memory only, keyed by the plug-in's session key, until a
// cancel removes them or a newer login replaces one still waiting. The
// session table (weixin_qr_sessions.h) owns the waits: a cancel ends its session's, a newer login
// ends every one still waiting (and one under its own key), and the table
// ends every one when the program ends.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/channels/weixin_helper.h"

namespace qm::commands::channels {

// The state of one login, as the page polls it.
struct WeixinQrSession {
  // "pending", then "success" or "error" (final).
  std::string status;
  std::string message;
  // The QR content to show (a newer one once WeChat refreshed the code).
  std::optional<std::string> qr_url;
  // WeChat asks for the digits that the phone shows.
  bool requires_verify_code = false;
  // The account of this login (the connected one on success).
  std::optional<std::string> account_id;
};
QM_RECORD(WeixinQrSession, status, message, qr_url, requires_verify_code, account_id)

// The answer of a login start.
struct WeixinQrStartResult {
  std::string qr_url;
  std::string session_key;
  std::string message;
};
QM_RECORD(WeixinQrStartResult, qr_url, session_key, message)

// Installs the plug-in, replaces every login still waiting for its scan
// (its session dropped, its helper ended, its wait seen to end), finds the
// plug-in's entry file through `openclaw plugins list --json`, asks the
// helper for a QR code and starts the wait job. Nothing is written into
// openclaw.json before a login connects. A start that fails ends the helper,
// as no login is under way then. Error also: the system's reason when no job
// could be started.
Result<WeixinQrStartResult> start_weixin_qr_login(std::optional<std::string> account_id,
                                                  std::optional<std::string> account_name);

// The start of a failed request for a code: the plug-in could not get one
// from WeChat's server. The page shows it as the failure's title.
inline constexpr std::string_view kWeixinServerUnreachable = "无法连接微信服务器";

// What a start shows as the code: the plug-in's `qrDataUrl` when it is a
// login address (http or https) or a QR image (a data URL), trimmed. Else
// "无法连接微信服务器: {}" with the plug-in's message, "微信插件返回的二维码内容无法识别: {}",
// or "微信插件未返回可展示的二维码内容" when it said nothing.
Result<std::string> weixin_start_qr_content(const WeixinHelperStartResult& result);

// A copy of the session. "微信二维码会话不能为空" /
// "未找到进行中的微信二维码会话，请重新发起扫码。"
Result<WeixinQrSession> poll_weixin_qr_login(const std::string& session_key);

// Writes the digits (trimmed; one to twelve ASCII digits, else refused
// without writing) as one line to the helper that the session's wait holds,
// while that wait runs; never starts a helper. A session that
// is no longer pending, or whose wait has ended, is refused with
// "当前微信二维码会话已结束，请重新发起扫码。". Answers
// "验证码已提交，等待微信确认...".
Result<std::string> submit_weixin_qr_verify_code(const std::string& session_key,
                                                 const std::string& verify_code);

// Drops the session (known or not), ends the helper its wait holds (no
// other: one a later login uses goes on) and answers once the session's wait
// has ended: a wait that was reading the helper records its end under the key
// again ("微信二维码 helper 已退出"). Answers "已取消当前微信扫码会话".
Result<std::string> cancel_weixin_qr_login(const std::string& session_key);

}  // namespace qm::commands::channels
