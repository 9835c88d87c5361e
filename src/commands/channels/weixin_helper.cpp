/*
 * Runs the login helper as a child process and turns its output into typed messages. A spawn
 * writes the embedded script to the cache folder, starts node on it and hands the error stream to
 * a logging job, after which the helper is put in the one process-wide slot. Commands go out as
 * single lines. Replies come back through a buffering line reader, a JSON parse and a table that
 * maps a tag to a record type. The slot, input, output and child each have their own lock; where
 * the slot lock and a child lock are both held, the slot lock is taken first.
 */
#include "commands/channels/weixin_helper.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/locked_value.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScriptName = "weixin-qr-helper.mjs";
constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kExcerptBytes = 300;
constexpr std::string_view kLineTooLong = "单行输出超过 1 MiB";

LockedValue<WeixinHelperTimings>& timings_in_force() {
  static LockedValue<WeixinHelperTimings> timings;
  return timings;
}

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// Leaves the slot alone and may run more than once for one helper: first when it is ended
// explicitly, then again from its destructor.
void end_process(WeixinQrHelper& helper) {
  std::lock_guard child(helper.child_lock);
  helper.child.end();
}

// WEIXIN_QR_HELPER: at most one helper, shared by every login.
struct HelperSlot {
  std::mutex lock;
  std::shared_ptr<WeixinQrHelper> helper;

  // The helper must not outlive the manager, whoever else still holds it:
  // its process is ended here; a login still reading it then sees the end
  // of its output.
  ~HelperSlot() {
    if (helper) end_process(*helper);
  }
};

HelperSlot& helper_slot() {
  static HelperSlot slot;
  return slot;
}

// Guards every use of slot() below. It is not recursive, so running_in_slot() expects its caller
// to hold it already.
std::mutex& slot_lock() {
  return helper_slot().lock;
}

std::shared_ptr<WeixinQrHelper>& slot() {
  return helper_slot().helper;
}

std::string_view helper_script() {
  for (const auto& file : embedded_channel_helpers())
    if (file.path == kScriptName) return file.bytes;
  return {};
}

// A tagged record: `tag` names the variant, whose members sit beside it.
template <class Variant>
struct TaggedRow {
  std::string_view tag;
  Result<Variant> (*read)(const Json&, const JsonPlace&);
};

// The record is decoded from the whole object, tag included; the tag is then just a key that the
// record does not name.
template <class Variant, class Record>
Result<Variant> read_variant(const Json& value, const JsonPlace& place) {
  return Variant(QM_TRY(decode_arg<Record>(value, place)));
}

// Picks the record by its tag: {"kind":"error","message":"x"} matches the "error" row and gives an
// Error holding "x". A tag without a row is refused with the known ones listed in table order, as
// in "unknown variant `foo`, expected one of `start_result`, `wait_result`, `error`, `fatal`".
template <class Variant, std::size_t N>
Result<Variant> read_tagged(const ParsedJson& line, std::string_view tag_key,
                            const std::array<TaggedRow<Variant>, N>& rows) {
  const Json& value = line.value;
  if (!value.is_object()) return invalid_type(value, "internally tagged enum");
  JsonPlace place{&line.duplicate_keys, ""};
  std::string key(tag_key);
  // Asked before the lookup, because find() gives one value and cannot show that the key came
  // twice.
  if (place.repeats(key)) return fail("duplicate field `{}`", key);
  auto found = value.find(key);
  if (found == value.end()) return fail("missing field `{}`", key);
  if (!found->is_string()) return invalid_type(*found, "a variant name");
  auto tag = found->get<std::string>();
  for (const auto& row : rows)
    if (row.tag == tag) return row.read(value, place);
  std::string expected;
  for (const auto& row : rows)
    expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", row.tag);
  return fail("unknown variant `{}`, expected one of {}", tag, expected);
}

using weixin_helper::Error;
using weixin_helper::Fatal;
using weixin_helper::NeedVerifyCode;
using weixin_helper::QrUpdate;
using weixin_helper::StartResult;
using weixin_helper::StatusEvent;
using weixin_helper::WaitResult;
using Protocol = WeixinHelperProtocolMessage;
using Event = WeixinHelperEventMessage;

// The array size must equal the number of rows. A spare row would have an empty tag and a null
// reader, and a message whose tag is "" would call it.
constexpr std::array<TaggedRow<Protocol>, 4> kProtocolRows{{
    {"start_result", read_variant<Protocol, StartResult>},
    {"wait_result", read_variant<Protocol, WaitResult>},
    {"error", read_variant<Protocol, Error>},
    {"fatal", read_variant<Protocol, Fatal>},
}};

constexpr std::array<TaggedRow<Event>, 3> kEventRows{{
    {"status", read_variant<Event, StatusEvent>},
    {"need_verify_code", read_variant<Event, NeedVerifyCode>},
    {"qr_update", read_variant<Event, QrUpdate>},
}};

// node: the managed runtime's when it is there, else from the search path.
std::string node_program() {
  auto managed = shell::managed_node_exe();
  if (platform::path_exists(managed)) return managed.string();
  return "node";
}

platform::ChildSpec helper_launch(const fs::path& script) {
  platform::ChildSpec launch;
  launch.program = node_program();
  launch.args = {script.string()};
  // As every OpenClaw child: the plug-in reads the same configuration and
  // state the gateway does. OPENCLAW_HOME is not set to the install folder
  // (OpenClaw would take it for the user's home); the install folder is named
  // as for the `openclaw` children and is the working folder. The plug-in's
  // code comes from the registry and never speaks to the gateway: it gets no
  // gateway secret.
  auto home = shell::openclaw_home();
  bool with_home = platform::path_exists(home);
  launch.working_dir = with_home ? home : shell::children_folder();
  launch.environment =
      shell::openclaw_child_environment(with_home, shell::GatewaySecret::kWithheld);
  return launch;
}

// The slot's helper while its process runs; an ended one is taken out.
std::shared_ptr<WeixinQrHelper> running_in_slot() {
  // The caller holds the slot lock. Either the slot's helper is returned or the slot is left
  // empty, so a caller that gets null may fill it at once.
  auto& held = slot();
  if (!held) return nullptr;
  std::optional<int> exited;
  {
    // The inner block lets go of child_lock before the reset below. If the slot is the last
    // holder, that reset runs the destructor, which takes the same lock and then destroys it.
    std::lock_guard child(held->child_lock);
    auto state = held->child.try_wait();
    // A query that fails keeps the helper: it may well be running.
    if (!state) return held;
    exited = *state;
  }
  if (!exited) return held;
  logger().info("[微信二维码] helper 已退出 (退出码 {})，将重新启动", *exited);
  // Drops only the slot's share; a login that still holds the helper can go on reading what is
  // left of its output.
  held.reset();
  return nullptr;
}

}  // namespace

fs::path weixin_helper_script_path() {
  return shell::cache_dir() / "helpers" / std::string(kScriptName);
}

Result<WeixinHelperProtocolMessage> read_weixin_helper_protocol(const ParsedJson& line) {
  return read_tagged(line, "kind", kProtocolRows);
}

Result<WeixinHelperEventMessage> read_weixin_helper_event(const ParsedJson& line) {
  return read_tagged(line, "event", kEventRows);
}

WeixinHelperTimings weixin_helper_timings() {
  return timings_in_force().get();
}

void set_weixin_helper_timings(const WeixinHelperTimings& timings) {
  timings_in_force().set(timings);
}

std::string weixin_helper_excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return utf8_lossy(text);
  // text[cut] exists, as the text is longer than 300 bytes here. Example: one ASCII byte and then
  // 133 three-byte characters make 400 bytes; byte 300 is the last of the character starting at
  // 298, so 298 bytes are kept and 400 is named as the length.
  std::size_t cut = kExcerptBytes;
  // Back to the first byte of the character the cut falls in.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}…（共 {} 字节）", utf8_lossy(text.substr(0, cut)), text.size());
}

Result<std::optional<std::string>> HelperLineReader::next_line(std::optional<Deadline> deadline) {
  timed_out_ = false;
  if (too_long_) return fail(std::string(kLineTooLong));
  auto refuse_long_line = [&] {
    too_long_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return fail(std::string(kLineTooLong));
  };
  // Each round looks in the buffer first and touches the pipe only when no whole line is there.
  // Several lines that came in one read are thus handed out one per call, even when the deadline
  // has already passed.
  while (true) {
    // Only the bytes that came since the last look: a long line arriving in
    // many reads is searched once, not again after every read.
    if (auto end = buffer_.find('\n', searched_); end != std::string::npos) {
      // The limit leaves out the "\n": a line of exactly 1,048,576 bytes passes, one byte more is
      // refused.
      if (end > kWeixinHelperLineLimit) return refuse_long_line();
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      // The bytes behind the line move to the front and have not been searched yet; they may hold
      // further whole lines. The line is taken out before its UTF-8 check, so a bad one fails a
      // single call and the next call starts after it.
      searched_ = 0;
      if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
      return std::optional<std::string>(std::move(line));
    }
    searched_ = buffer_.size();
    if (buffer_.size() > kWeixinHelperLineLimit) return refuse_long_line();
    if (ended_) {
      if (buffer_.empty()) return std::optional<std::string>{};
      std::string line = std::move(buffer_);
      // A moved-from string has an unspecified value. It must be empty here, so that the next call
      // reports the end of the stream and not another line.
      buffer_.clear();
      searched_ = 0;
      if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
      return std::optional<std::string>(std::move(line));
    }
    if (deadline) {
      // Rounded up, since 0.4 ms cut down to 0 would give up before the deadline. A deadline
      // already passed becomes a wait of zero, which still picks up bytes that are ready.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                               std::chrono::steady_clock::now());
      auto readable =
          QM_TRY(pipe_.wait_readable(std::max(left, std::chrono::milliseconds::zero())));
      if (!readable) {
        // The part of a line read so far stays in buffer_, and a later call carries on from it.
        timed_out_ = true;
        return fail("no line before the deadline");
      }
    }
    char chunk[kReadBuffer];
    auto read = QM_TRY(pipe_.read(chunk, sizeof chunk));
    if (read == 0)
      ended_ = true;
    else
      buffer_.append(chunk, read);
  }
}

Result<std::shared_ptr<WeixinQrHelper>> get_or_spawn_weixin_helper() {
  // Held through the whole launch, so two logins that arrive together cannot both find the slot
  // empty and start a helper each.
  std::lock_guard lock(slot_lock());
  if (auto running = running_in_slot()) return running;

  auto script = weixin_helper_script_path();
  if (auto made = platform::create_folders(script.parent_path()); !made)
    return fail("创建微信 helper 目录失败: {}", made.error());
  if (auto written =
          platform::write_file_atomically(script, helper_script(), platform::FileSecrecy::kPlain);
      !written)
    return fail("写入微信 helper 脚本失败: {}", written.error());

  auto started = platform::PipedChildStart::start(helper_launch(script));
  if (!started) return fail("启动微信二维码 helper 失败: {}", started.error());
  logger().info("[微信二维码] helper 已启动 (pid {})", started->child.pid());
  // Taken out of `started` before the rest moves into the helper. The job captures this stream and
  // not the helper: a share held by the job would keep the helper from being destroyed while its
  // process runs.
  auto errors = std::make_shared<platform::PipeReader>(std::move(started->errors));
  auto helper = std::make_shared<WeixinQrHelper>(std::move(*started));
  auto reader = start_job([errors](const JobProgress&) -> Result<std::string> {
    drain_weixin_helper_stderr(std::move(*errors));
    return std::string();
  });
  // The helper goes again here, and with it its process.
  if (!reader) return fail("启动微信二维码 helper 失败: {}", reader.error());
  helper->error_reader = std::move(*reader);
  // Filled only once the error reader runs, so a failed launch leaves the slot empty.
  slot() = helper;
  return helper;
}

std::shared_ptr<WeixinQrHelper> running_weixin_helper() {
  std::lock_guard lock(slot_lock());
  return running_in_slot();
}

Status send_weixin_helper_command(WeixinQrHelper& helper, const Json& command) {
  std::string text;
  try {
    text = command.dump();
  } catch (const std::exception& error) {
    return fail("序列化微信 helper 命令失败: {}", error.what());
  }
  // One lock spans both writes; otherwise a verify code from another thread could land between the
  // JSON and its line end. The text is made before this, so a command that cannot be serialised
  // sends nothing.
  std::lock_guard lock(helper.stdin_lock);
  if (auto written = helper.stdin_pipe.write_all(text); !written)
    return fail("发送微信 helper 命令失败: {}", written.error());
  if (auto written = helper.stdin_pipe.write_all("\n"); !written)
    return fail("发送微信 helper 命令失败: {}", written.error());
  return ok();
}

Status write_weixin_helper_line(WeixinQrHelper& helper, std::string_view line,
                                std::string_view failure_prefix) {
  std::string text = std::string(line) + "\n";
  // Must stay apart from stdout_lock: a thread waiting for output holds that one throughout, and
  // the code has to get past it.
  std::lock_guard lock(helper.stdin_lock);
  if (auto written = helper.stdin_pipe.write_all(text); !written)
    return fail("{}{}", failure_prefix, written.error());
  return ok();
}

Result<std::string> read_weixin_helper_line(WeixinQrHelper& helper,
                                            std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(helper.stdout_lock);
  std::optional<HelperLineReader::Deadline> deadline;
  // Counted from after the lock is taken, so time spent behind another reader does not use up the
  // limit.
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  auto line = helper.stdout_reader.next_line(deadline);
  // timed_out() is set only when a deadline was given, so `limit` has a value here. 1,500 ms is
  // reported as 2 seconds.
  if (!line && helper.stdout_reader.timed_out())
    return fail("等待微信二维码 helper 响应超时（{}秒）",
                std::chrono::ceil<std::chrono::seconds>(*limit).count());
  if (!line) return fail("读取微信 helper 输出失败: {}", line.error());
  // No line means the end of the output; a blank line is a line and comes back as an empty text.
  if (!*line) return fail("微信二维码 helper 已退出");
  return std::string(trim(**line));
}

Result<WeixinHelperProtocolMessage> read_weixin_helper_message(
    WeixinQrHelper& helper, std::optional<std::chrono::milliseconds> limit) {
  auto line = QM_TRY(read_weixin_helper_line(helper, limit));
  // The reason is shortened as well as the line, since a parser's text may quote its input.
  auto unreadable = [&](const std::string& why) {
    return fail("解析微信 helper 协议失败: {}，原始输出: {}", weixin_helper_excerpt(why),
                weixin_helper_excerpt(line));
  };
  auto parsed = parse_json_noting_duplicate_keys(line);
  if (!parsed) return unreadable(parsed.error());
  auto message = read_weixin_helper_protocol(*parsed);
  if (!message) return unreadable(message.error());
  return std::move(*message);
}

WeixinQrHelper::~WeixinQrHelper() {
  // The process must end first: that closes its error output, which lets the reader job finish.
  // Waiting first would block for as long as the helper runs.
  end_process(*this);
  if (error_reader) error_reader->wait();
}

void kill_weixin_helper() {
  // Declared before the lock and so destroyed after it is released. The destructor may have to
  // wait for the error reader, which must not hold up other users of the slot.
  std::shared_ptr<WeixinQrHelper> helper;  // let go outside the lock
  std::lock_guard lock(slot_lock());
  helper = std::exchange(slot(), nullptr);
  // Emptying the slot is not enough, as a login may hold the helper too; ending the process makes
  // that login's read come to its end.
  if (helper) end_process(*helper);
}

void end_weixin_helper(const std::shared_ptr<WeixinQrHelper>& helper) {
  if (!helper) return;
  std::shared_ptr<WeixinQrHelper> taken;  // let go outside the lock
  std::lock_guard lock(slot_lock());
  if (slot() == helper) taken = std::exchange(slot(), nullptr);
  // Done whether or not the slot held this helper, so one that was already replaced is ended too.
  end_process(*helper);
}

void drain_weixin_helper_stderr(platform::PipeReader errors) {
  HelperLineReader reader(std::move(errors));
  while (true) {
    auto line = reader.next_line();
    if (!line) {
      logger().warn("[微信二维码 helper] 读取标准错误失败: {}", line.error());
      return;
    }
    if (!*line) return;
    if (auto text = trim(**line); !text.empty()) logger().warn("[微信二维码 helper] {}", text);
  }
}

}  // namespace qm::commands::channels
