// get_chat_session_trace_events: the steps OpenClaw traced for one session
// (<session id>.trajectory.jsonl beside its transcript), each with a summary.
// A trace grows with every run of a session that lives for months: the
// answer keeps its newest events, and every text of an event is cut short.
#include <deque>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/chat/chat_commands.h"
#include "commands/chat/chat_sessions.h"
#include "commands/chat/rfc3339_time.h"
#include "commands/chat/session_files.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSummaryCharacters = 120;
constexpr std::size_t kTextCharacters = 200;
// An answer holds at most this many events, the newest: a list for a person
// to read, far longer than the trace of any one turn.
constexpr std::size_t kMaxTraceEvents = 2000;
// The window of a turn opens this long before its start...
constexpr std::uint64_t kBeforeStartMs = 5000;
// ...and closes this long after its completion.
constexpr std::uint64_t kAfterCompletionMs = 15000;

const Json* member(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

const Json* data_of(const Json& record) {
  return member(&record, "data");
}

// Names and types are short words; a record can hold anything in their place.
std::string short_text(std::string_view text) {
  return *truncate_preview(std::string(text), kSummaryCharacters);
}

std::string text_or_unknown(const Json* value) {
  return value && value->is_string() ? short_text(value->get_ref<const std::string&>()) : "unknown";
}

std::optional<std::string> first_assistant_text(const Json* data) {
  auto texts = member(data, "assistantTexts");
  if (!texts || !texts->is_array() || texts->empty() || !(*texts)[0].is_string())
    return std::nullopt;
  return (*texts)[0].get<std::string>();
}

std::string type_of(const Json& record) {
  auto type = member(&record, "type");
  return type && type->is_string() ? short_text(type->get_ref<const std::string&>()) : "trajectory";
}

struct Window {
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  bool keeps(std::optional<std::uint64_t> time) const {
    if (!time) return true;
    return !(from && *time < *from) && !(to && *time > *to);
  }
};

// The newest kMaxTraceEvents events of the window; `lines` hands over each
// line of the trace with its place in it.
template <class ForEachLine>
Result<std::vector<ChatTraceEvent>> read_trace(ForEachLine&& lines, const std::string& session_key,
                                               const std::optional<Window>& window) {
  std::deque<ChatTraceEvent> events;
  bool left_out = false;
  QM_TRY_STATUS(lines([&](std::uint64_t index, std::string_view line) {
    auto record = parse_json(utf8_lossy(line));
    if (!record) return;
    auto time = record->is_object() ? json_time_ms(member(&*record, "ts")) : std::nullopt;
    if (window && !window->keeps(time)) return;
    auto type = type_of(*record);
    events.push_back({.id = fmt::format("trajectory:{}:{}", session_key, index),
                      .session_key = session_key,
                      .source = "trajectory",
                      .event_type = type,
                      .timestamp_ms = time,
                      .summary = describe_trace_event(type, *record),
                      .text = trajectory_event_text(*record)});
    if (events.size() > kMaxTraceEvents) {
      events.pop_front();
      left_out = true;
    }
  }));
  if (left_out) events.front().older_left_out = true;
  return std::vector<ChatTraceEvent>(std::make_move_iterator(events.begin()),
                                     std::make_move_iterator(events.end()));
}

}  // namespace

std::string describe_trace_event(std::string_view type, const Json& record) {
  auto data = data_of(record);
  if (type == "session.started")
    return fmt::format("会话启动，来源渠道 {}", text_or_unknown(member(data, "messageProvider")));
  if (type == "prompt.submitted") {
    auto prompt = member(data, "prompt");
    std::string_view first_line;
    if (prompt && prompt->is_string()) first_line = prompt->get_ref<const std::string&>();
    first_line = first_line.substr(0, first_line.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    return fmt::format("用户消息已提交: {}",
                       *truncate_preview(std::string(trim(first_line)), kSummaryCharacters));
  }
  if (type == "model.completed") {
    auto timed_out = member(data, "timedOut");
    std::string_view status =
        timed_out && timed_out->is_boolean() && timed_out->get<bool>() ? "超时" : "完成";
    auto first = truncate_preview(first_assistant_text(data), kSummaryCharacters);
    if (first && !first->empty()) return fmt::format("模型生成{}: {}", status, *first);
    return fmt::format("模型生成{}", status);
  }
  if (type == "trace.artifacts")
    return fmt::format("运行产物归档，最终状态 {}", text_or_unknown(member(data, "finalStatus")));
  if (type == "session.ended")
    return fmt::format("会话结束，状态 {}", text_or_unknown(member(data, "status")));
  return std::string(type);
}

std::string trajectory_event_text(const Json& record) {
  auto text = describe_trace_event(type_of(record), record);
  auto data = data_of(record);
  if (data && data->is_object()) {
    if (auto prompt = member(data, "prompt"); prompt && prompt->is_string()) {
      auto cut = truncate_preview(prompt->get<std::string>(), kTextCharacters);
      if (!cut->empty()) text += "\nprompt: " + *cut;
    }
    auto assistant = truncate_preview(first_assistant_text(data), kTextCharacters);
    if (assistant && !assistant->empty()) text += "\nassistant: " + *assistant;
  }
  return text;
}

Result<std::vector<ChatTraceEvent>> get_chat_session_trace_events(
    std::string session_key, std::optional<std::uint64_t> started_ms,
    std::optional<std::uint64_t> completed_ms) {
  auto session = QM_TRY(find_chat_session(session_key));
  if (!session) return std::vector<ChatTraceEvent>{};

  // Each line of the trace with its place: the database's rows, or the lines
  // of <session id>.trajectory.jsonl beside the transcript.
  std::function<Status(const std::function<void(std::uint64_t, std::string_view)>&)> lines;
  if (session->database) {
    lines = [&](const auto& take) {
      return session->database->read_trace(session->entry.session_id, take);
    };
  } else {
    if (!is_plain_session_id(session->entry.session_id)) return std::vector<ChatTraceEvent>{};
    auto trace = session->sessions_dir / (session->entry.session_id + ".trajectory.jsonl");
    std::error_code error;
    // A link is not followed: it could lead anywhere, and the reader refuses it.
    if (!fs::is_regular_file(fs::symlink_status(trace, error)))
      return std::vector<ChatTraceEvent>{};
    lines = [trace](const auto& take) -> Status {
      auto reader = LineReader::open(trace);
      if (!reader) return fail("打开轨迹文件失败 ({}): {}", path_text(trace), reader.error());
      std::string_view line;
      // A line too long to read still holds its place, so later ids do not shift.
      for (std::uint64_t read = 0; reader->next(line); ++read)
        take(read + reader->passed_over(), line);
      return ok();
    };
  }

  Window window;
  if (started_ms) window.from = *started_ms > kBeforeStartMs ? *started_ms - kBeforeStartMs : 0;
  if (completed_ms)
    window.to = *completed_ms > std::numeric_limits<std::uint64_t>::max() - kAfterCompletionMs
                    ? std::numeric_limits<std::uint64_t>::max()
                    : *completed_ms + kAfterCompletionMs;
  if (!started_ms && !completed_ms) return read_trace(lines, session_key, std::nullopt);
  auto events = QM_TRY(read_trace(lines, session_key, window));
  if (!events.empty()) return events;
  // Nothing inside the window: the whole trace says more than an empty list.
  return read_trace(lines, session_key, std::nullopt);
}

}  // namespace qm::commands::chat
