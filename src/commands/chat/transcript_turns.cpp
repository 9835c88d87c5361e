// list_chat_transcript_turns: every selected transcript cut into turns, newest
// first. A transcript may run to hundreds of megabytes: it is read as a stream,
// and only the turns that can still reach the page asked for are kept, while
// every turn is counted.
#include <algorithm>

#include "base/text.h"
#include "commands/chat/chat_commands.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_line.h"
#include "utils/shell/locations.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

struct PendingTurn {
  std::optional<std::uint64_t> started_ms;
  std::optional<std::uint64_t> completed_ms;
  std::vector<std::string> assistant_texts;
  std::optional<std::string> user_text;
};

struct SessionSource {
  std::string agent_id;
  SessionEntry entry;
  fs::path transcript;
  std::optional<std::uint64_t> last_modified_ms;
};

struct RankedTurn {
  std::uint64_t time = 0;  // turn_timestamp_ms, 0 without one
  std::uint64_t sequence = 0;
  ChatTranscriptTurn turn;
};

// Newest first; at equal times by turn id byte by byte; then as built.
bool ranks_before(std::uint64_t time_a, std::string_view id_a, std::uint64_t sequence_a,
                  std::uint64_t time_b, std::string_view id_b, std::uint64_t sequence_b) {
  if (time_a != time_b) return time_a > time_b;
  if (id_a != id_b) return id_a < id_b;
  return sequence_a < sequence_b;
}

bool ranks_before(const RankedTurn& a, const RankedTurn& b) {
  return ranks_before(a.time, a.turn.turn_id, a.sequence, b.time, b.turn.turn_id, b.sequence);
}

// The turns that may still be on the page: at most `keep` of the best ranked,
// as a heap whose top is the worst of them.
class TurnCollector {
 public:
  TurnCollector(std::optional<std::string> keyword, std::uint64_t keep)
      : keyword_(std::move(keyword)), keep_(keep) {}

  void add(const SessionSource& session, std::uint64_t index, PendingTurn& pending) {
    std::optional<std::string> assistant_text;
    for (auto& text : pending.assistant_texts) {
      if (assistant_text)
        *assistant_text += "\n\n" + text;
      else
        assistant_text = std::move(text);
    }
    auto turn_id = session.entry.key + ":" + std::to_string(index);
    auto completed = pending.completed_ms ? pending.completed_ms : pending.started_ms;
    auto timestamp = completed                  ? completed
                     : session.entry.updated_at ? session.entry.updated_at
                                                : session.last_modified_ms;
    // Never empty: a turn holds a user text or an assistant text, neither
    // blank. Built only for a keyword or a turn that is kept.
    auto searchable_text = [&] {
      return std::string(trim(session.entry.key + "\n" + pending.user_text.value_or("") + "\n" +
                              assistant_text.value_or("")));
    };
    std::optional<std::string> searchable;
    if (keyword_) {
      searchable = searchable_text();
      if (!text_matches_keyword(*searchable, *keyword_)) return;
    }
    ++total_;
    auto time = timestamp.value_or(0);
    auto sequence = sequence_++;
    auto worse = [](const RankedTurn& a, const RankedTurn& b) { return ranks_before(a, b); };
    if (keep_ == 0) return;
    if (heap_.size() == keep_ && !ranks_before(time, turn_id, sequence, heap_.front().time,
                                               heap_.front().turn.turn_id, heap_.front().sequence))
      return;
    if (!searchable) searchable = searchable_text();
    heap_.push_back({.time = time,
                     .sequence = sequence,
                     .turn = {.agent_id = session.agent_id,
                              .session_key = session.entry.key,
                              .session_id = session.entry.session_id,
                              .transcript_path = path_text(session.transcript),
                              .updated_at = session.entry.updated_at,
                              .last_modified_ms = session.last_modified_ms,
                              .chat_type = session.entry.chat_type,
                              .turn_id = std::move(turn_id),
                              .turn_index = index,
                              .turn_started_ms = pending.started_ms,
                              .turn_completed_ms = completed,
                              .turn_timestamp_ms = timestamp,
                              .user_text = std::move(pending.user_text),
                              .assistant_text = std::move(assistant_text),
                              .searchable_text = std::move(*searchable)}});
    std::ranges::push_heap(heap_, worse);
    if (heap_.size() > keep_) {
      std::ranges::pop_heap(heap_, worse);
      heap_.pop_back();
    }
  }

  std::uint64_t total() const { return total_; }

  // The kept turns, best first.
  std::vector<RankedTurn> take_sorted() {
    std::ranges::sort(heap_,
                      [](const RankedTurn& a, const RankedTurn& b) { return ranks_before(a, b); });
    return std::move(heap_);
  }

 private:
  std::optional<std::string> keyword_;
  std::uint64_t keep_;
  std::vector<RankedTurn> heap_;
  std::uint64_t total_ = 0;
  std::uint64_t sequence_ = 0;
};

// Cuts the transcript into turns: each user message opens one, the assistant
// messages up to the next user message answer it, other roles change nothing.
void collect_turns(const SessionSource& session, TurnCollector& collector) {
  auto lines = LineReader::open(session.transcript);
  if (!lines) return;
  // A plain value and a flag rather than an optional: GCC 12 mistakes the
  // optional's strings for uninitialised ones.
  PendingTurn pending;
  bool open = false;
  std::uint64_t index = 0;
  auto close_pending_turn = [&] {
    if (open && (pending.user_text || !pending.assistant_texts.empty()))
      collector.add(session, index++, pending);
    pending = PendingTurn{};
    open = false;
  };
  std::string_view line;
  while (lines->next(line)) {
    auto message = parse_transcript_message(line);
    if (!message) continue;
    if (message->role == "user") {
      close_pending_turn();
      pending.started_ms = pending.completed_ms = message->timestamp_ms;
      pending.user_text = std::move(message->text);
      open = true;
    } else if (message->role == "assistant") {
      if (!open) {
        pending.started_ms = message->timestamp_ms;
        open = true;
      } else if (!pending.started_ms) {
        pending.started_ms = message->timestamp_ms;
      }
      if (message->timestamp_ms) pending.completed_ms = message->timestamp_ms;
      pending.assistant_texts.push_back(std::move(message->text));
    }
  }
  close_pending_turn();
}

std::optional<std::string> filter_of(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Result<ChatTranscriptTurnPage> list_chat_transcript_turns(const ChatTranscriptTurnsArgs& args) {
  auto agent_filter = filter_of(args.agent_id);
  auto session_filter = filter_of(args.session_key);
  std::uint64_t page_size = !args.limit ? 80 : *args.limit == 0 ? 1 : *args.limit;
  TurnCollector collector(normalize_keyword(args.keyword), args.offset.value_or(0) + page_size);

  for (const auto& agent : list_agent_session_dirs(shell::openclaw_state_dir())) {
    if (agent_filter && *agent_filter != agent.agent_id) continue;
    auto index = QM_TRY(read_session_index(agent.sessions_dir));
    if (!index.is_object()) continue;
    for (const auto& [key, value] : index.items()) {
      if (session_filter && *session_filter != key) continue;
      auto entry = session_entry(key, value);
      if (!entry) continue;
      SessionSource session{.agent_id = agent.agent_id, .entry = std::move(*entry)};
      session.transcript = resolve_transcript_path(agent.sessions_dir, session.entry);
      session.last_modified_ms = transcript_modified_ms(session.transcript);
      collect_turns(session, collector);
    }
  }

  auto total = collector.total();
  auto kept = collector.take_sorted();
  auto window = page_window(args.offset, args.limit, total);
  ChatTranscriptTurnPage page{.offset = window.start,
                              .next_offset = window.next_offset,
                              .has_more = window.has_more,
                              .total = total};
  for (auto at = window.start; at < window.end && at < kept.size(); ++at)
    page.turns.push_back(std::move(kept[at].turn));
  return page;
}

}  // namespace qm::commands::chat
