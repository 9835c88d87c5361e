#include "commands/channels/weixin_qr_login.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/args.h"
#include "base/job.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/weixin_accounts.h"
#include "commands/channels/weixin_helper.h"
#include "commands/channels/weixin_qr_sessions.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "utils/shell/extension_sync.h"

namespace qm::commands::channels {
namespace {

constexpr std::string_view kWeixinId = "openclaw-weixin";
constexpr std::uint64_t kWaitTimeoutMs = 480000;
constexpr std::string_view kSessionEnded = "当前微信二维码会话已结束，请重新发起扫码。";
constexpr std::string_view kSessionMissing = "未找到进行中的微信二维码会话，请重新发起扫码。";
constexpr std::string_view kCodeSubmitted = "验证码已提交，等待微信确认...";

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// ---- the plug-in inventory -------------------------------------------------------

struct WeixinPluginInventoryEntry {
  std::string id;
  std::optional<std::string> source;
};
QM_ARGS(WeixinPluginInventoryEntry, id, source)

// The plug-in's entry file as `openclaw plugins list --json` reports it, the
// list read as the plug-in status reads it.
Result<std::string> weixin_plugin_entry_path() {
  auto output = QM_TRY(cli::text_result(cli::run_openclaw(
      {.args = {"plugins", "list", "--json"}, .limit = cli::openclaw_limits().plugins})));
  auto listed = plugin_inventory_entry(output, kWeixinId);
  if (!listed) return fail("解析微信插件清单失败: {}", listed.error());
  if (*listed) {
    auto entry = decode_arg<WeixinPluginInventoryEntry>(**listed, JsonPlace{});
    if (!entry) return fail("解析微信插件清单失败: {}", entry.error());
    if (entry->source && !trim(*entry->source).empty()) return *entry->source;
  }
  return fail("未找到微信插件入口，请先安装并启用 openclaw-weixin 插件");
}

// A login address (WeChat's QR page) or a QR image as a data URL: the only
// contents drawn as a code. Anything else the plug-in says is no code to scan.
bool is_weixin_qr_content(std::string_view text) {
  return text.starts_with("https://") || text.starts_with("http://") ||
         text.starts_with("data:image/");
}

// ---- the wait ----------------------------------------------------------------------

struct WaitInputs {
  std::string session_key;
  std::string qr_content;
  std::string entry_path;
  std::optional<std::string> account_id;
  std::optional<std::string> account_name;
  std::shared_ptr<WeixinQrHelper> helper;
};

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

bool already_connected(std::string_view message) {
  return message.find("已连接过此 OpenClaw") != std::string_view::npos ||
         message.find("无需重复连接") != std::string_view::npos;
}

// A login's wait as it runs: what it was started with, its control, and the
// QR code shown now (WeChat may refresh it).
struct RunningWait {
  WaitInputs in;
  const std::shared_ptr<WaitControl>& control;
  std::string current_qr;

  void pending(std::string message, bool requires_code) const {
    store_weixin_qr_session(in.session_key, control,
                            {.status = "pending",
                             .message = std::move(message),
                             .qr_url = current_qr,
                             .requires_verify_code = requires_code,
                             .account_id = in.account_id});
  }

  // A final state: the session no longer waits, so no verify code may reach
  // this helper through it.
  void final_state(std::string status, std::string message, std::string qr,
                   std::optional<std::string> account) const {
    store_weixin_qr_session(in.session_key, control,
                            {.status = std::move(status),
                             .message = std::move(message),
                             .qr_url = std::move(qr),
                             .requires_verify_code = false,
                             .account_id = std::move(account)},
                            WaitingHelper::kClear);
  }

  // The helper is ended before the exchange is given up, so that a start
  // queued behind this wait never talks to it.
  void end_in_error(std::string text) const {
    end_weixin_helper(in.helper);
    final_state("error", std::move(text), current_qr, in.account_id);
  }
};

// Sends the "wait" line; only then does the helper read standard input for
// the code (before it, a code would reach its command loop), so only then is
// it named as the session's.
Status send_wait_command(const RunningWait& wait) {
  const auto& in = wait.in;
  Json command{{"accountId", optional_text(in.account_id)},
               {"command", "wait"},
               {"currentQrDataUrl", in.qr_content},
               {"sessionKey", in.session_key},
               {"sourcePath", in.entry_path},
               {"timeoutMs", kWaitTimeoutMs}};
  QM_TRY_STATUS(send_weixin_helper_command(*in.helper, command));
  set_waiting_helper(in.session_key, wait.control, in.helper);
  return ok();
}

// Reads the helper's lines up to the wait's final reply (an error, a fatal
// error or the wait's result), storing each event on the way as the session's
// pending state. Lines it cannot make out are logged and skipped; a line that
// is no JSON, or no line at all, ends the wait.
Result<WeixinHelperProtocolMessage> read_final_reply(RunningWait& wait) {
  auto& helper = *wait.in.helper;
  while (true) {
    auto line = QM_TRY(read_weixin_helper_line(helper));
    auto parsed = parse_json_noting_duplicate_keys(line);
    if (!parsed)
      return fail("解析微信 helper 等待消息失败: {}，原始输出: {}",
                  weixin_helper_excerpt(parsed.error()), weixin_helper_excerpt(line));

    if (parsed->value.is_object() && parsed->value.contains("event")) {
      auto event = read_weixin_helper_event(*parsed);
      if (!event) {
        logger().warn("[微信二维码] 解析 helper 事件失败: {}",
                      weixin_helper_excerpt(event.error()));
        continue;
      }
      if (auto* status = std::get_if<weixin_helper::StatusEvent>(&*event)) {
        wait.pending(status->message, false);
      } else if (auto* code = std::get_if<weixin_helper::NeedVerifyCode>(&*event)) {
        wait.pending(code->message, true);
      } else if (auto* update = std::get_if<weixin_helper::QrUpdate>(&*event)) {
        if (update->qr_data_url) wait.current_qr = *update->qr_data_url;
        wait.pending(update->message, false);
      }
      continue;
    }

    auto message = read_weixin_helper_protocol(*parsed);
    if (!message) {
      logger().warn("[微信二维码] 解析 helper 结果失败: {}",
                    weixin_helper_excerpt(message.error()));
      continue;
    }
    if (std::holds_alternative<weixin_helper::StartResult>(*message)) {
      logger().warn("[微信二维码] 收到意外的 start_result，已忽略");
      continue;
    }
    // A final reply: the helper has stopped reading codes and is back at its
    // command loop, so no code may go to it from here on.
    set_waiting_helper(wait.in.session_key, wait.control, nullptr);
    return std::move(*message);
  }
}

// Stores the final reply as the session's final state, a connected account
// written into openclaw.json first. An error reply ends the helper at once.
void store_final_reply(const RunningWait& wait, const WeixinHelperProtocolMessage& reply) {
  if (const auto* error = std::get_if<weixin_helper::Error>(&reply))
    return wait.end_in_error(error->message);
  if (const auto* fatal = std::get_if<weixin_helper::Fatal>(&reply))
    return wait.end_in_error(fatal->message);

  const auto& result = std::get<weixin_helper::WaitResult>(reply);
  const auto& in = wait.in;
  std::string text(trim(result.result.message));
  bool known = already_connected(text);
  if (result.result.connected && result.result.account_id) {
    if (auto persisted =
            persist_weixin_account(*result.result.account_id, in.account_id, in.account_name);
        !persisted)
      logger().warn("[微信二维码] 持久化微信账号配置失败: {}", persisted.error());
  }
  std::optional<std::string> account = in.account_id;
  if (result.result.account_id)
    if (auto slug = normalize_account_id(*result.result.account_id)) account = std::move(slug);
  wait.final_state(result.result.connected || known ? "success" : "error", std::move(text),
                   result.latest_qr_data_url.value_or(wait.current_qr), std::move(account));
}

// One start at a time from the replacement of the running logins until its
// own is recorded: a second start would otherwise find the first one's
// helper busy with an exchange that is not in the table yet.
std::mutex& start_lock() {
  static std::mutex lock;
  return lock;
}

// A helper that no login uses any more is ended: it holds the plug-in and a
// good part of OpenClaw in memory (about 180 MB) and would idle until the
// program ends. A start under way, or a login it recorded (pending), keeps it;
// the next login starts a new one.
void end_helper_unless_in_use(const std::shared_ptr<WeixinQrHelper>& helper) {
  std::unique_lock no_start(start_lock(), std::try_to_lock);
  if (!no_start.owns_lock() || any_weixin_login_pending()) return;
  logger().info("[微信二维码] 没有进行中的扫码登录，结束微信 helper");
  end_weixin_helper(helper);
}

// Send, read to the final reply, store.
void wait_for_scan(WaitInputs in, const std::shared_ptr<WaitControl>& control) {
  RunningWait wait{.in = std::move(in), .control = control};
  wait.current_qr = wait.in.qr_content;
  std::lock_guard exchange(wait.in.helper->exchange_lock);
  // Stopped while it queued behind another exchange: nothing was asked of
  // the helper, so there is nothing to record.
  if (!control->begin_waiting(wait.in.helper)) return;
  if (auto sent = send_wait_command(wait); !sent) return wait.end_in_error(sent.error());
  auto reply = read_final_reply(wait);
  if (!reply) return wait.end_in_error(reply.error());
  store_final_reply(wait, *reply);
}

// The body of a login's wait job. It takes its inputs by value: they (and
// so perhaps the last hold on the helper) go before the job counts as ended.
void run_weixin_qr_wait(WaitInputs in, const std::shared_ptr<WaitControl>& control) {
  auto helper = in.helper;
  wait_for_scan(std::move(in), control);
  end_helper_unless_in_use(helper);
}

// spawn_weixin_wait_thread, as a job. It queues behind the start's
// exchange, which is still under way. The error is the system's reason.
Result<LoginWait> spawn_weixin_wait_job(WaitInputs inputs) {
  auto control = std::make_shared<WaitControl>();
  auto job = QM_TRY(start_job([inputs = std::move(inputs), control](const JobProgress&) mutable {
    run_weixin_qr_wait(std::move(inputs), control);
    control->done_waiting();
    return Result<std::string>(std::string());
  }));
  return LoginWait{.control = std::move(control), .job = std::move(job)};
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

Result<std::string> trimmed_session_key(const std::string& session_key) {
  auto key = trim(session_key);
  if (key.empty()) return fail("微信二维码会话不能为空");
  return std::string(key);
}

// What WeChat shows on the phone: digits on one line, never more than a
// dozen. Anything else would reach the helper's command loop as a command.
bool is_verify_code(std::string_view code) {
  if (code.empty() || code.size() > 12) return false;
  return std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<std::string> weixin_start_qr_content(const WeixinHelperStartResult& result) {
  if (result.qr_data_url) {
    auto content = trim(*result.qr_data_url);
    if (is_weixin_qr_content(content)) return std::string(content);
    if (!content.empty())
      return fail("微信插件返回的二维码内容无法识别: {}", weixin_helper_excerpt(content));
  }
  // The plug-in answers without a code only when asking WeChat's server for
  // one failed; its message says why ("Failed to start login: TypeError:
  // fetch failed").
  auto reason = trim(result.message);
  if (reason.empty()) return fail("微信插件未返回可展示的二维码内容");
  return fail("{}: {}", kWeixinServerUnreachable, weixin_helper_excerpt(reason));
}

namespace {

// A start from the helper on: its QR code asked for and its wait recorded.
Result<WeixinQrStartResult> start_login_on_helper(const std::shared_ptr<WeixinQrHelper>& helper,
                                                  std::optional<std::string> account_id,
                                                  std::optional<std::string> account_name,
                                                  std::chrono::steady_clock::time_point started) {
  auto& log = logger();
  if (auto copied = shell::sync_bundled_extensions(); copied && !copied->empty())
    log.info("[微信插件] 已补齐 bundled 运行时扩展目录: {}", fmt::join(*copied, ", "));

  auto entry_path = QM_TRY(weixin_plugin_entry_path());
  log.info("[微信二维码] 插件入口解析完成，耗时={}ms, source={}", elapsed_ms(started), entry_path);

  std::optional<std::string> account;
  if (account_id) account = normalize_account_id(*account_id);
  std::optional<std::string> name;
  if (account_name && !trim(*account_name).empty()) name = std::string(trim(*account_name));

  // Held until the session and its wait are recorded: a newer start under
  // the same key then finds this wait queued, not yet waiting on the helper.
  std::unique_lock exchange(helper->exchange_lock);
  Json command{{"accountId", optional_text(account)},
               {"command", "start"},
               {"force", true},
               {"sourcePath", entry_path}};
  // A helper whose exchange went wrong is ended before the exchange is
  // given up, as the wait does: a half-sent command, a reply still to come
  // behind a line that was not one, or the rest of a line cut off, would
  // otherwise answer the next start, with this session's QR code and key.
  if (auto sent = send_weixin_helper_command(*helper, command); !sent) {
    end_weixin_helper(helper);
    return fail(sent.error());
  }
  log.info("[微信二维码] start 指令已发送给 helper，耗时={}ms", elapsed_ms(started));
  auto read = read_weixin_helper_message(*helper, weixin_helper_timings().start_reply);
  if (!read) {
    end_weixin_helper(helper);
    return fail(read.error());
  }
  WeixinHelperProtocolMessage reply = std::move(*read);
  log.info("[微信二维码] helper 已返回首个响应，耗时={}ms", elapsed_ms(started));
  if (auto* error = std::get_if<weixin_helper::Error>(&reply)) {
    end_weixin_helper(helper);
    return fail(error->message);
  }
  if (auto* fatal = std::get_if<weixin_helper::Fatal>(&reply)) {
    end_weixin_helper(helper);
    return fail(fatal->message);
  }
  if (std::holds_alternative<weixin_helper::WaitResult>(reply)) {
    end_weixin_helper(helper);
    return fail("微信二维码 helper 返回了意外的等待结果");
  }

  auto& result = std::get<weixin_helper::StartResult>(reply).result;
  auto qr_content = QM_TRY(weixin_start_qr_content(result));

  auto wait = QM_TRY(spawn_weixin_wait_job({.session_key = result.session_key,
                                            .qr_content = qr_content,
                                            .entry_path = entry_path,
                                            .account_id = account,
                                            .account_name = name,
                                            .helper = helper}));
  record_started_session(result.session_key,
                         {.status = "pending",
                          .message = result.message,
                          .qr_url = qr_content,
                          .requires_verify_code = false,
                          .account_id = account},
                         std::move(wait));
  exchange.unlock();
  return WeixinQrStartResult{
      .qr_url = qr_content, .session_key = result.session_key, .message = result.message};
}

}  // namespace

Result<WeixinQrStartResult> start_weixin_qr_login(std::optional<std::string> account_id,
                                                  std::optional<std::string> account_name) {
  auto started = std::chrono::steady_clock::now();
  auto& log = logger();
  log.info("[微信二维码] 开始发起微信二维码登录...");

  QM_TRY(ensure_weixin_plugin_installed());
  log.info("[微信二维码] install_weixin_plugin 完成，耗时={}ms", elapsed_ms(started));
  // Nothing is written into openclaw.json here: the helper loads the
  // plug-in from its file, and a channel entry written before a login
  // succeeds would list WeChat as set up with no account behind it. The
  // connected account's write (persist_weixin_account) names the plug-in
  // and the channel itself.

  std::lock_guard one_start(start_lock());
  replace_waiting_logins();
  auto helper = QM_TRY(get_or_spawn_weixin_helper());
  log.info("[微信二维码] helper 就绪，耗时={}ms", elapsed_ms(started));

  auto login =
      start_login_on_helper(helper, std::move(account_id), std::move(account_name), started);
  if (!login) {
    // Every other login was replaced above, so none is under way now: a
    // helper left behind (WeChat out of reach, no plug-in entry) would idle
    // until the program ends. A wait that settled meanwhile found this start
    // under way and left the helper to it.
    log.info("[微信二维码] 扫码登录未能开始，结束微信 helper");
    end_weixin_helper(helper);
    return login;
  }
  log.info("[微信二维码] start_weixin_qr_login 完成，耗时={}ms, session_key={}",
           elapsed_ms(started), login->session_key);
  return login;
}

Result<WeixinQrSession> poll_weixin_qr_login(const std::string& session_key) {
  auto key = QM_TRY(trimmed_session_key(session_key));
  auto found = find_weixin_qr_session(key);
  if (!found) return fail(kSessionMissing);
  return std::move(found->session);
}

Result<std::string> submit_weixin_qr_verify_code(const std::string& session_key,
                                                 const std::string& verify_code) {
  auto key = QM_TRY(trimmed_session_key(session_key));
  auto code = trim(verify_code);
  if (code.empty()) return fail("请输入手机微信上显示的数字后再提交");
  if (!is_verify_code(code)) return fail("验证码只能是 1 到 12 位数字，请核对手机微信上显示的数字");

  auto found = find_weixin_qr_session(key);
  if (!found) return fail(kSessionMissing);
  if (found->session.status != "pending") return fail(kSessionEnded);
  // Only the helper whose wait reads standard input for the code; outside a
  // wait the line would reach the helper's command loop.
  if (!found->waiting_helper) return fail(kSessionEnded);
  QM_TRY_STATUS(write_weixin_helper_line(*found->waiting_helper, code, "提交微信验证码失败: "));
  note_verify_code_submitted(key, kCodeSubmitted);
  return std::string(kCodeSubmitted);
}

Result<std::string> cancel_weixin_qr_login(const std::string& session_key) {
  auto key = QM_TRY(trimmed_session_key(session_key));
  logger().info("[微信二维码] 取消二维码会话: session_key={}", key);
  auto wait = cancel_weixin_qr_session(key);
  // The helper is gone, so the wait ends at once: the answer comes after it.
  if (wait) wait->job.wait();
  return std::string("已取消当前微信扫码会话");
}

}  // namespace qm::commands::channels
