#pragma once
// The WeChat login helper: a small, long-lived Node program of the manager's
// own (helpers/weixin-qr-helper.mjs, carried inside the executable) that runs
// the QR login functions of OpenClaw's WeChat plug-in. The manager talks to
// it in JSON lines over the child's standard streams: one command per line
// in, one protocol message per reply line out, and while a wait runs, event
// lines (progress, a refreshed QR code, a request for the phone's digits).
//
// One helper serves every login: it stays in a process-wide slot for as long
// as it runs, and is started anew (its script written again) when the slot is
// empty or its process has ended. The slot ends the helper it holds when the
// program ends.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/args.h"
#include "base/job.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/piped_child.h"

namespace qm::commands::channels {

// ---- the script ----------------------------------------------------------------

// One file of src/commands/channels/helpers (embedded by the build).
struct EmbeddedChannelHelper {
  std::string_view path;
  std::string_view bytes;
};
std::span<const EmbeddedChannelHelper> embedded_channel_helpers();

// <cache>/helpers/weixin-qr-helper.mjs
std::filesystem::path weixin_helper_script_path();

// ---- the line protocol -----------------------------------------------------------

// The plug-in's start result, passed through by the helper.
struct WeixinHelperStartResult {
  std::optional<std::string> qr_data_url;
  std::string message;
  std::string session_key;
};
QM_ARGS(WeixinHelperStartResult, qr_data_url, message, session_key)

// The plug-in's wait result, passed through by the helper.
struct WeixinHelperWaitResult {
  bool connected = false;
  std::string message;
  std::optional<std::string> account_id;
};
QM_ARGS(WeixinHelperWaitResult, connected, message, account_id)

namespace weixin_helper {

// Protocol messages, tagged by `kind`.
struct StartResult {  // "start_result"
  WeixinHelperStartResult result;
};
QM_ARGS(StartResult, result)
struct WaitResult {  // "wait_result"
  WeixinHelperWaitResult result;
  std::optional<std::string> latest_qr_data_url;
};
QM_ARGS(WaitResult, result, latest_qr_data_url)
struct Error {  // "error"
  std::string message;
};
QM_ARGS(Error, message)
struct Fatal {  // "fatal"
  std::string message;
};
QM_ARGS(Fatal, message)

// Events, tagged by `event`, written only while a wait runs.
struct StatusEvent {  // "status"
  std::string message;
};
QM_ARGS(StatusEvent, message)
struct NeedVerifyCode {  // "need_verify_code"
  std::string message;
};
QM_ARGS(NeedVerifyCode, message)
struct QrUpdate {  // "qr_update"
  std::string message;
  std::optional<std::string> qr_data_url;
};
QM_ARGS(QrUpdate, message, qr_data_url)

}  // namespace weixin_helper

using WeixinHelperProtocolMessage =
    std::variant<weixin_helper::StartResult, weixin_helper::WaitResult, weixin_helper::Error,
                 weixin_helper::Fatal>;
using WeixinHelperEventMessage =
    std::variant<weixin_helper::StatusEvent, weixin_helper::NeedVerifyCode,
                 weixin_helper::QrUpdate>;

// Reads a parsed line as one of the records. Keys that a record does not name
// are ignored; a missing required key, a key given twice, an unknown tag or a
// value of the wrong type is refused with the reader's text.
Result<WeixinHelperProtocolMessage> read_weixin_helper_protocol(const ParsedJson& line);
Result<WeixinHelperEventMessage> read_weixin_helper_event(const ParsedJson& line);

// ---- limits ------------------------------------------------------------------------

// The longest line read from the helper. Its replies carry a QR address and a
// few texts (a QR image as a data URL stays far below it); a longer line is
// no reply, and reading on would only pile up memory.
inline constexpr std::size_t kWeixinHelperLineLimit = std::size_t{1024} * 1024;

// The helper's waits; the defaults are the product's, tests install shorter
// ones.
struct WeixinHelperTimings {
  // A start's first reply. It may have to wait for Node to come up, for the
  // plug-in to load a good part of OpenClaw (several seconds on a warm disk,
  // far more on a cold one under a virus scanner) and for WeChat's server to
  // hand out the code; beyond this the helper is taken for hung.
  std::chrono::milliseconds start_reply{90'000};
};

// The timings in force (the defaults unless replaced).
WeixinHelperTimings weixin_helper_timings();

// Replaces the timings for every read that starts afterwards.
void set_weixin_helper_timings(const WeixinHelperTimings& timings);

// At most a few hundred bytes of a bad line (or of a reader's text quoting
// it) for an error or a log line, never cut inside a character, with the
// whole length named when cut: "…（共 {} 字节）".
std::string weixin_helper_excerpt(std::string_view text);

// ---- the process -----------------------------------------------------------------

// Buffered reading of one output stream of the helper, line by line.
class HelperLineReader {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  explicit HelperLineReader(platform::PipeReader pipe) : pipe_(std::move(pipe)) {}
  // The next line without its "\n"; none at the end of the stream with
  // nothing read (a last line without "\n" is still answered). With a
  // deadline, gives up when no whole line has come by then (timed_out()
  // tells). Errors: the read's system text, a line that is not UTF-8,
  // "单行输出超过 1 MiB" (a line longer than kWeixinHelperLineLimit; every
  // later call fails so too, as the rest of that line is no line).
  Result<std::optional<std::string>> next_line(std::optional<Deadline> deadline = std::nullopt);
  // Whether the last call ended at its deadline.
  bool timed_out() const { return timed_out_; }

 private:
  platform::PipeReader pipe_;
  std::string buffer_;
  // The bytes at the front of buffer_ already searched for "\n".
  std::size_t searched_ = 0;
  bool ended_ = false;
  bool too_long_ = false;
  bool timed_out_ = false;
};

// One running helper process, shared by the slot and every login using it;
// it lives until the last holder lets go. Its error output is read by a job
// of its own, which goes with it: the process is ended (its error output
// then ends) and the reader waited for.
struct WeixinQrHelper {
  WeixinQrHelper(platform::PipedChildStart started)
      : stdin_pipe(std::move(started.input)),
        stdout_reader(std::move(started.output)),
        child(std::move(started.child)) {}
  ~WeixinQrHelper();
  WeixinQrHelper(const WeixinQrHelper&) = delete;
  WeixinQrHelper& operator=(const WeixinQrHelper&) = delete;

  std::mutex stdin_lock;
  platform::PipeWriter stdin_pipe;
  std::mutex stdout_lock;
  HelperLineReader stdout_reader;
  std::mutex child_lock;
  platform::PipedChild child;
  // Serialises exchanges: a start holds it from sending "start" until its
  // first reply is read and its session is recorded; a login's wait holds it
  // for its whole wait.
  std::mutex exchange_lock;
  // The job that empties the error output (drain_weixin_helper_stderr), so
  // that the helper never blocks on a full pipe.
  std::optional<JobHandle> error_reader;
};

// The running helper in the slot, or a new one: the script written to
// weixin_helper_script_path(), `node` (the managed runtime's when present,
// else from the search path) started on it with the OpenClaw environment,
// and its error-output reader started. Errors:
// "创建微信 helper 目录失败: {}", "写入微信 helper 脚本失败: {}",
// "启动微信二维码 helper 失败: {}" (also when no reader could be started: a
// helper whose error output nobody reads would stall once the pipe is full).
Result<std::shared_ptr<WeixinQrHelper>> get_or_spawn_weixin_helper();

// The helper in the slot while its process runs, none otherwise; never
// starts one.
std::shared_ptr<WeixinQrHelper> running_weixin_helper();

// Writes the command as one compact JSON line (keys sorted). Errors:
// "序列化微信 helper 命令失败: {}", "发送微信 helper 命令失败: {}".
Status send_weixin_helper_command(WeixinQrHelper& helper, const Json& command);

// Writes a bare line (the verify code) under the stdin lock alone.
// Error: `failure_prefix` followed by the system's text.
Status write_weixin_helper_line(WeixinQrHelper& helper, std::string_view line,
                                std::string_view failure_prefix);

// The next output line, trimmed; with a limit, waited for at most that long.
// Errors: "读取微信 helper 输出失败: {}", "微信二维码 helper 已退出" (end of
// output), "等待微信二维码 helper 响应超时（{}秒）" (the limit, in whole
// seconds rounded up). A reader that failed may have left part of a line
// behind: its helper is of no further use.
Result<std::string> read_weixin_helper_line(
    WeixinQrHelper& helper, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The next line read as a protocol message; no line is skipped. Errors: those
// of read_weixin_helper_line, "解析微信 helper 协议失败: {}，原始输出: {}"
// (both parts as weixin_helper_excerpt gives them).
Result<WeixinHelperProtocolMessage> read_weixin_helper_message(
    WeixinQrHelper& helper, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Ends the helper in the slot (and takes it out); never fails.
void kill_weixin_helper();

// Ends this very helper, taking it out of the slot only when the slot still
// holds it: a newer helper that took the slot meanwhile keeps running.
void end_weixin_helper(const std::shared_ptr<WeixinQrHelper>& helper);

// The body of the job that empties a helper's error output: each non-blank
// line logged as a warning "[微信二维码 helper] {}". Ends with the output.
void drain_weixin_helper_stderr(platform::PipeReader errors);

}  // namespace qm::commands::channels
