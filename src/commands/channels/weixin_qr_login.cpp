#include "commands/channels/weixin_qr_login.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/args.h"
#include "base/job.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/channel_save.h"
#include "commands/channels/weixin_accounts.h"
#include "commands/channels/weixin_helper.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/object_at.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/openclaw_cli/plugin_command.h"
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

// What a cancel, a newer login under the same key or the end of the program
// asks of a login's wait, and how far the wait has come. Stopped before its
// "wait" line goes out, the wait never sends it; once it has, only the end of
// its helper ends it (the helper answers nothing else during a wait).
class WaitControl {
 public:
  // Marks the wait stopped; answers the helper it is waiting on, if any, for
  // the caller to end. A cancelled wait still records how it ended under its
  // key, which the cancel has taken out.
  std::shared_ptr<WeixinQrHelper> stop(bool cancelled) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    cancelled_ = cancelled_ || cancelled;
    return waiting_on_;
  }

  // False once stopped: the wait then ends without sending "wait".
  bool begin_waiting(std::shared_ptr<WeixinQrHelper> helper) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    waiting_on_ = std::move(helper);
    return true;
  }

  void done_waiting() {
    std::lock_guard lock(mutex_);
    waiting_on_.reset();
  }

  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  bool cancelled_ = false;
  std::shared_ptr<WeixinQrHelper> waiting_on_;
};

// A login's wait: the job that follows the scan, and its control.
struct LoginWait {
  std::shared_ptr<WaitControl> control;
  JobHandle job;
};

// One entry of WEIXIN_QR_SESSIONS: the state the page polls, the helper
// whose wait is reading standard input for the code (the only one a verify
// code may go to: named once the "wait" line is sent, taken away as soon as
// the wait's final reply is read), and the wait that writes the entry.
struct SessionEntry {
  WeixinQrSession session;
  std::shared_ptr<WeixinQrHelper> waiting_helper;
  std::shared_ptr<WaitControl> writer;
  // None once a cancel took the entry out and its wait recorded its end.
  std::optional<LoginWait> wait;
};

// The table owns the waits: a cancel stops and waits for its session's, a
// newer login under the same key stops the one it replaces, and the table
// stops and waits for every one when it goes, so no wait outlives it.
class SessionTable {
 public:
  // The helper slot is made first so that it goes only after the table: the
  // waits that the table ends at exit end their helpers through it.
  SessionTable() { (void)running_weixin_helper(); }

  ~SessionTable() {
    std::vector<LoginWait> waits;
    {
      std::lock_guard hold(lock);
      for (auto& [key, entry] : entries)
        if (entry.wait) waits.push_back(*std::exchange(entry.wait, std::nullopt));
      std::ranges::move(replaced, std::back_inserter(waits));
      replaced.clear();
    }
    // A wait still queued behind an exchange gets it once the helper is gone.
    kill_weixin_helper();
    for (auto& wait : waits) end_weixin_helper(wait.control->stop(false));
    for (auto& wait : waits) wait.job.wait();
  }

  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  std::mutex lock;
  std::map<std::string, SessionEntry, std::less<>> entries;
  // Waits of replaced entries, stopped and not yet seen to end.
  std::vector<LoginWait> replaced;
};

SessionTable& sessions() {
  static SessionTable table;
  return table;
}

// store_weixin_qr_session: a wait's new state, kept only while the entry is
// its own (a newer login under the key has replaced it otherwise), or, after
// a cancel took it out, recorded anew; the waiting helper is set or kept as
// `helper` says.
enum class WaitingHelper { kKeep, kClear };

void store_weixin_qr_session(const std::string& key, const std::shared_ptr<WaitControl>& writer,
                             WeixinQrSession session, WaitingHelper helper = WaitingHelper::kKeep) {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  auto found = table.entries.find(key);
  if (found == table.entries.end()) {
    if (!writer->cancelled()) return;
    found = table.entries.emplace(key, SessionEntry{.writer = writer}).first;
  }
  auto& entry = found->second;
  if (entry.writer != writer) return;
  entry.session = std::move(session);
  if (helper == WaitingHelper::kClear) entry.waiting_helper.reset();
}

// Names (or with none, takes away) the helper a verify code of the session may
// go to. A session that a cancel took out stays out.
void set_waiting_helper(const std::string& key, const std::shared_ptr<WaitControl>& writer,
                        std::shared_ptr<WeixinQrHelper> helper) {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  if (auto found = table.entries.find(key);
      found != table.entries.end() && found->second.writer == writer)
    found->second.waiting_helper = std::move(helper);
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

}  // namespace

// ---- the configuration -----------------------------------------------------------

// The plug-in named in `plugins` (register_channel_plugin: never a new
// `plugins.allow`, which would switch every other plug-in off) and the channel
// entry ready for the plug-in's login, legacy `wechat` entries gone.
Status prepare_weixin_config(Json& document) {
  if (!document.is_object()) return fail(config::invalid_config_format(""));
  register_channel_plugin(document, kWeixinId);
  Json& channels = object_member(document, "channels");
  Json& entry = channels[std::string(kWeixinId)];
  if (!entry.is_object()) entry = Json::object();
  if (!entry.contains("dmPolicy")) entry["dmPolicy"] = "pairing";
  channels.erase("wechat");
  return ok();
}

namespace {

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

// The body of a login's wait job. It takes its inputs by value: they (and so
// perhaps the last hold on the helper) go before the job counts as ended.
void run_weixin_qr_wait(WaitInputs in, const std::shared_ptr<WaitControl>& control) {
  std::string current_qr = in.qr_content;
  auto pending = [&](std::string message, bool requires_code) {
    store_weixin_qr_session(in.session_key, control,
                            {.status = "pending",
                             .message = std::move(message),
                             .qr_url = current_qr,
                             .requires_verify_code = requires_code,
                             .account_id = in.account_id});
  };
  // A final state: the session no longer waits, so no verify code may reach
  // this helper through it.
  auto final_state = [&](std::string status, std::string message, std::string qr,
                         std::optional<std::string> account) {
    store_weixin_qr_session(in.session_key, control,
                            {.status = std::move(status),
                             .message = std::move(message),
                             .qr_url = std::move(qr),
                             .requires_verify_code = false,
                             .account_id = std::move(account)},
                            WaitingHelper::kClear);
  };
  // The helper is ended before the exchange is given up, so that a start
  // queued behind this wait never talks to it.
  auto fail_wait = [&](std::string text) {
    end_weixin_helper(in.helper);
    final_state("error", std::move(text), current_qr, in.account_id);
  };

  std::lock_guard exchange(in.helper->exchange_lock);
  // Stopped while it queued behind another exchange: nothing was asked of
  // the helper, so there is nothing to record.
  if (!control->begin_waiting(in.helper)) return;
  Json command{{"accountId", optional_text(in.account_id)},
               {"command", "wait"},
               {"currentQrDataUrl", in.qr_content},
               {"sessionKey", in.session_key},
               {"sourcePath", in.entry_path},
               {"timeoutMs", kWaitTimeoutMs}};
  if (auto sent = send_weixin_helper_command(*in.helper, command); !sent)
    return fail_wait(sent.error());
  // Only now does the helper read standard input for the code; before the
  // "wait" line a code would reach its command loop.
  set_waiting_helper(in.session_key, control, in.helper);

  while (true) {
    auto line = read_weixin_helper_line(*in.helper);
    if (!line) return fail_wait(line.error());
    auto parsed = parse_json_noting_duplicate_keys(*line);
    if (!parsed)
      return fail_wait(fmt::format("解析微信 helper 等待消息失败: {}，原始输出: {}",
                                   weixin_helper_excerpt(parsed.error()),
                                   weixin_helper_excerpt(*line)));

    if (parsed->value.is_object() && parsed->value.contains("event")) {
      auto event = read_weixin_helper_event(*parsed);
      if (!event) {
        logger().warn("[微信二维码] 解析 helper 事件失败: {}",
                      weixin_helper_excerpt(event.error()));
        continue;
      }
      if (auto* status = std::get_if<weixin_helper::StatusEvent>(&*event)) {
        pending(status->message, false);
      } else if (auto* code = std::get_if<weixin_helper::NeedVerifyCode>(&*event)) {
        pending(code->message, true);
      } else if (auto* update = std::get_if<weixin_helper::QrUpdate>(&*event)) {
        if (update->qr_data_url) current_qr = *update->qr_data_url;
        pending(update->message, false);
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
    set_waiting_helper(in.session_key, control, nullptr);
    if (auto* error = std::get_if<weixin_helper::Error>(&*message))
      return fail_wait(error->message);
    if (auto* fatal = std::get_if<weixin_helper::Fatal>(&*message))
      return fail_wait(fatal->message);

    const auto& wait = std::get<weixin_helper::WaitResult>(*message);
    std::string text(trim(wait.result.message));
    bool known = already_connected(text);
    if (wait.result.connected && wait.result.account_id) {
      if (auto persisted =
              persist_weixin_account(*wait.result.account_id, in.account_id, in.account_name);
          !persisted)
        logger().warn("[微信二维码] 持久化微信账号配置失败: {}", persisted.error());
    }
    std::optional<std::string> account = in.account_id;
    if (wait.result.account_id)
      if (auto slug = normalize_account_id(*wait.result.account_id)) account = std::move(slug);
    final_state(wait.result.connected || known ? "success" : "error", std::move(text),
                wait.latest_qr_data_url.value_or(current_qr), std::move(account));
    // The helper stays for later logins.
    return;
  }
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

// Records a started login under its key with its wait. An entry it replaces
// gives up its wait: stopped, and kept by the table until it has ended.
void record_started_session(const std::string& key, WeixinQrSession session, LoginWait wait) {
  std::shared_ptr<WaitControl> previous;
  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    std::erase_if(table.replaced, [](const LoginWait& old) { return old.job.finished(); });
    auto& entry = table.entries[key];
    previous = entry.writer;
    if (entry.wait) table.replaced.push_back(*std::exchange(entry.wait, std::nullopt));
    entry = {.session = std::move(session),
             .waiting_helper = nullptr,
             .writer = wait.control,
             .wait = std::move(wait)};
  }
  // The start still holds the exchange, so the replaced wait has not sent
  // "wait" on this helper; one on a helper that has gone ends with it.
  if (previous) end_weixin_helper(previous->stop(false));
}

// One start at a time from the replacement of the running logins until its
// own is recorded: a second start would otherwise find the first one's
// helper busy with an exchange that is not in the table yet.
std::mutex& start_lock() {
  static std::mutex lock;
  return lock;
}

// A new login replaces every login still waiting for its scan: the page
// shows one QR code at a time, and the shared helper serves one wait at a
// time, so a start that queued behind a running wait would hang for as long
// as the phone stays silent (up to the plug-in's 480 s). Each replaced
// session is taken out of the table and the helper its wait holds is ended
// (under the table's lock, as a cancel does), which ends the wait at once;
// the start goes on once those waits have ended, on a helper of its own.
// Sessions that have settled stay, as after any login.
void replace_waiting_logins() {
  std::vector<LoginWait> replaced;
  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    for (auto entry = table.entries.begin(); entry != table.entries.end();) {
      auto& [key, session] = *entry;
      if (!session.wait || session.wait->job.finished()) {
        ++entry;
        continue;
      }
      logger().info("[微信二维码] 新的扫码登录取代进行中的会话: session_key={}", key);
      end_weixin_helper(session.wait->control->stop(false));
      replaced.push_back(*std::exchange(session.wait, std::nullopt));
      entry = table.entries.erase(entry);
    }
  }
  for (auto& wait : replaced) wait.job.wait();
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

Result<WeixinQrStartResult> start_weixin_qr_login(std::optional<std::string> account_id,
                                                  std::optional<std::string> account_name) {
  auto started = std::chrono::steady_clock::now();
  auto& log = logger();
  log.info("[微信二维码] 开始发起微信二维码登录...");

  QM_TRY(ensure_weixin_plugin_installed());
  log.info("[微信二维码] install_weixin_plugin 完成，耗时={}ms", elapsed_ms(started));
  (void)cli::run_plugin_command("enable", kWeixinId, cli::PluginForce::kNever);

  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "微信插件配置",
       .refresh_gateway = false,
       .load = config::ConfigLoad::kFileOnly,
       .write = config::ConfigWrite::kPlain},
      [](config::ConfigEdit& edit) { return prepare_weixin_config(edit.document()); }));
  log.info("[微信二维码] 启用插件与基础配置完成，耗时={}ms", elapsed_ms(started));

  std::lock_guard one_start(start_lock());
  replace_waiting_logins();
  auto helper = QM_TRY(get_or_spawn_weixin_helper());
  log.info("[微信二维码] helper 就绪，耗时={}ms", elapsed_ms(started));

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
  std::string qr_content;
  if (result.qr_data_url && !trim(*result.qr_data_url).empty())
    qr_content = *result.qr_data_url;
  else if (!trim(result.message).empty())
    qr_content = result.message;
  else
    return fail("微信插件未返回可展示的二维码内容");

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
  log.info("[微信二维码] start_weixin_qr_login 完成，耗时={}ms, session_key={}",
           elapsed_ms(started), result.session_key);
  return WeixinQrStartResult{
      .qr_url = qr_content, .session_key = result.session_key, .message = result.message};
}

Result<WeixinQrSession> poll_weixin_qr_login(const std::string& session_key) {
  auto key = QM_TRY(trimmed_session_key(session_key));
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  auto found = table.entries.find(key);
  if (found == table.entries.end()) return fail(kSessionMissing);
  return found->second.session;
}

Result<std::string> submit_weixin_qr_verify_code(const std::string& session_key,
                                                 const std::string& verify_code) {
  auto key = QM_TRY(trimmed_session_key(session_key));
  auto code = trim(verify_code);
  if (code.empty()) return fail("请输入手机微信上显示的数字后再提交");
  if (!is_verify_code(code)) return fail("验证码只能是 1 到 12 位数字，请核对手机微信上显示的数字");

  std::shared_ptr<WeixinQrHelper> helper;
  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    auto found = table.entries.find(key);
    if (found == table.entries.end()) return fail(kSessionMissing);
    if (found->second.session.status != "pending") return fail(kSessionEnded);
    helper = found->second.waiting_helper;
  }
  // Only the helper whose wait reads standard input for the code; outside a
  // wait the line would reach the helper's command loop.
  if (!helper) return fail(kSessionEnded);
  QM_TRY_STATUS(write_weixin_helper_line(*helper, code, "提交微信验证码失败: "));

  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    if (auto found = table.entries.find(key);
        found != table.entries.end() && found->second.session.status == "pending") {
      auto& session = found->second.session;
      session.message = std::string(kCodeSubmitted);
      session.requires_verify_code = false;
    }
  }
  return std::string(kCodeSubmitted);
}

Result<std::string> cancel_weixin_qr_login(const std::string& session_key) {
  auto key = QM_TRY(trimmed_session_key(session_key));
  logger().info("[微信二维码] 取消二维码会话: session_key={}", key);
  std::optional<LoginWait> wait;
  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    if (auto found = table.entries.find(key); found != table.entries.end()) {
      // Marked cancelled before its entry goes, so that the end the wait
      // sees next is recorded under the key again. Only the helper this
      // login waits on is ended, and under the table's lock: a page that
      // closes one login and starts the next at once must not have the
      // close end the helper the new start has just taken.
      if (found->second.writer) end_weixin_helper(found->second.writer->stop(true));
      wait = std::move(found->second.wait);
      table.entries.erase(found);
    }
  }
  // The helper is gone, so the wait ends at once: the answer comes after it.
  if (wait) wait->job.wait();
  return std::string("已取消当前微信扫码会话");
}

}  // namespace qm::commands::channels
