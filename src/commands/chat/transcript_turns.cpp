// list_chat_transcript_turns: every selected transcript cut into turns, newest
// first. A transcript may run to hundreds of megabytes, and a single turn with
// it: it is read as a stream, a turn keeps only the opening of its texts, and
// only the turns that can still reach the page asked for are kept, while every
// turn is counted.
#include <algorithm>

#include "base/text.h"
#include "commands/chat/chat_commands.h"
#include "commands/chat/chat_sessions.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_blocks.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

// A turn keeps this much of its user text and of its assistant text: far more
// than the card shows or a reader copies, far less than a tool's whole output.
constexpr std::size_t kTurnTextBytes = 128 * 1024;
// The texts of one page together keep within this, the turns first on the
// page served first...
constexpr std::size_t kPageTextBytes = 4 * 1024 * 1024;
// ...while a turn past it still keeps the opening of each text.
constexpr std::size_t kTurnOpeningBytes = 2048;

// The text cut to at most `bytes`; whether anything was cut.
bool cut_text(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return false;
  text.resize(utf8_prefix_length(text, bytes));
  return true;
}

struct PendingTurn {
  std::optional<std::uint64_t> started_ms;
  std::optional<std::uint64_t> completed_ms;
  std::optional<std::string> user_text;
  // The assistant texts joined with blank lines, up to kTurnTextBytes.
  std::optional<std::string> assistant_text;
  bool truncated = false;
  // A message text held the keyword before it was cut (looked at only for a
  // text that did not fit).
  bool keyword_in_cut_text = false;
};

// A turn that may reach the page, with what it needs to be ranked; the rest
// of its card is made only for the turns kept at the end.
struct RankedTurn {
  std::uint64_t time = 0;  // turn_timestamp_ms, 0 without one
  std::uint64_t sequence = 0;
  std::string turn_id;
  const ChatSession* session = nullptr;
  std::uint64_t index = 0;
  std::optional<std::uint64_t> started_ms;
  std::optional<std::uint64_t> completed_ms;
  std::optional<std::uint64_t> timestamp_ms;
  std::optional<std::string> user_text;
  std::optional<std::string> assistant_text;
  bool truncated = false;

  ChatTranscriptTurn card() && {
    return {.agent_id = session->agent_id,
            .session_key = session->entry.key,
            .session_id = session->entry.session_id,
            .transcript_path = session->transcript_path,
            .updated_at = session->entry.updated_at,
            .last_modified_ms = session->last_modified_ms,
            .chat_type = session->entry.chat_type,
            .turn_id = std::move(turn_id),
            .turn_index = index,
            .turn_started_ms = started_ms,
            .turn_completed_ms = completed_ms,
            .turn_timestamp_ms = timestamp_ms,
            .user_text = std::move(user_text),
            .assistant_text = std::move(assistant_text),
            .truncated = truncated};
  }
};

// Newest first; at equal times by turn id byte by byte; then as built.
bool ranks_before(std::uint64_t time_a, std::string_view id_a, std::uint64_t sequence_a,
                  std::uint64_t time_b, std::string_view id_b, std::uint64_t sequence_b) {
  if (time_a != time_b) return time_a > time_b;
  if (id_a != id_b) return id_a < id_b;
  return sequence_a < sequence_b;
}

// Never empty: a turn holds a user text or an assistant text, neither blank.
std::string searchable_text_of(std::string_view session_key, const std::optional<std::string>& user,
                               const std::optional<std::string>& assistant) {
  auto text = std::string(session_key) + "\n" + user.value_or("") + "\n" + assistant.value_or("");
  return std::string(trim(text));
}

bool ranks_before(const RankedTurn& a, const RankedTurn& b) {
  return ranks_before(a.time, a.turn_id, a.sequence, b.time, b.turn_id, b.sequence);
}

// The turns that may still be on the page: at most `keep` of the best ranked,
// as a heap whose top is the worst of them. Their searchable texts are made
// for the page alone.
class TurnCollector {
 public:
  TurnCollector(std::optional<std::string> keyword, std::uint64_t keep)
      : keyword_(std::move(keyword)), keep_(keep) {}

  const std::optional<std::string>& keyword() const { return keyword_; }

  void add(const ChatSession& session, std::uint64_t index, PendingTurn& pending) {
    auto turn_id = session.entry.key + ":" + std::to_string(index);
    auto completed = pending.completed_ms ? pending.completed_ms : pending.started_ms;
    auto timestamp = completed                  ? completed
                     : session.entry.updated_at ? session.entry.updated_at
                                                : session.last_modified_ms;
    if (keyword_ && !pending.keyword_in_cut_text &&
        !text_matches_keyword(
            searchable_text_of(session.entry.key, pending.user_text, pending.assistant_text),
            *keyword_))
      return;
    ++total_;
    auto time = timestamp.value_or(0);
    auto sequence = sequence_++;
    auto worse = [](const RankedTurn& a, const RankedTurn& b) { return ranks_before(a, b); };
    if (keep_ == 0) return;
    if (heap_.size() == keep_ && !ranks_before(time, turn_id, sequence, heap_.front().time,
                                               heap_.front().turn_id, heap_.front().sequence))
      return;
    heap_.push_back({.time = time,
                     .sequence = sequence,
                     .turn_id = std::move(turn_id),
                     .session = &session,
                     .index = index,
                     .started_ms = pending.started_ms,
                     .completed_ms = completed,
                     .timestamp_ms = timestamp,
                     .user_text = std::move(pending.user_text),
                     .assistant_text = std::move(pending.assistant_text),
                     .truncated = pending.truncated});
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

// The part of a message text the turn keeps: what still fits beside `kept`
// bytes. A text that does not fit whole is first searched for the keyword,
// which may lie in the part that goes.
std::string_view kept_part(std::string_view text, std::size_t kept, PendingTurn& pending,
                           const std::optional<std::string>& keyword) {
  auto room = kept < kTurnTextBytes ? kTurnTextBytes - kept : 0;
  if (text.size() <= room) return text;
  if (keyword && !pending.keyword_in_cut_text && text_matches_keyword(text, *keyword))
    pending.keyword_in_cut_text = true;
  pending.truncated = true;
  return text.substr(0, utf8_prefix_length(text, room));
}

// Cuts a transcript into turns: each user message opens one, the assistant
// messages up to the next user message answer it, other roles change nothing.
class TurnCutter {
 public:
  TurnCutter(const ChatSession& session, TurnCollector& collector)
      : session_(session), collector_(collector) {}

  void take(const TurnMessage& message, std::string_view text) {
    const auto& keyword = collector_.keyword();
    if (message.from_user) {
      finish();
      pending_.started_ms = pending_.completed_ms = message.timestamp_ms;
      pending_.user_text = std::string(kept_part(text, 0, pending_, keyword));
      open_ = true;
      return;
    }
    if (!open_) {
      pending_.started_ms = message.timestamp_ms;
      open_ = true;
    } else if (!pending_.started_ms) {
      pending_.started_ms = message.timestamp_ms;
    }
    if (message.timestamp_ms) pending_.completed_ms = message.timestamp_ms;
    if (!pending_.assistant_text) {
      pending_.assistant_text = std::string(kept_part(text, 0, pending_, keyword));
    } else if (pending_.assistant_text->size() + 2 >= kTurnTextBytes) {
      // Full: the text only counts for the keyword and the cut.
      kept_part(text, kTurnTextBytes, pending_, keyword);
    } else {
      *pending_.assistant_text += "\n\n";
      *pending_.assistant_text +=
          kept_part(text, pending_.assistant_text->size(), pending_, keyword);
    }
  }

  // Closes the open turn.
  void finish() {
    if (open_ && (pending_.user_text || pending_.assistant_text))
      collector_.add(session_, index_++, pending_);
    pending_ = PendingTurn{};
    open_ = false;
  }

 private:
  const ChatSession& session_;
  TurnCollector& collector_;
  // A plain value and a flag rather than an optional: GCC 12 mistakes the
  // optional's strings for uninitialised ones.
  PendingTurn pending_;
  bool open_ = false;
  std::uint64_t index_ = 0;
};

// The turns of one session, from its transcript file or its database.
Status collect_turns(const ChatSession& session, const TranscriptReading& reading,
                     TurnCollector& collector) {
  TurnCutter cutter(session, collector);
  auto take = [&](const TurnMessage& message, std::string_view text) {
    cutter.take(message, text);
  };
  if (session.database) {
    DatabaseBlocks blocks(QM_TRY(session.database->open_transcript(session.entry.session_id)),
                          reading.database_block);
    read_block_messages(blocks, reading.bytes_in_flight, take);
    // A database that fails midway keeps the turns it gave.
    if (blocks.error()) {
      cutter.finish();
      return fail(*blocks.error());
    }
  } else {
    auto lines = LineReader::open(session.transcript_file, reading.lines);
    if (!lines) return ok();
    read_block_messages(*lines, reading.bytes_in_flight, take);
  }
  cutter.finish();
  return ok();
}

// Keeps the page's texts within kPageTextBytes, the turns first on the page
// served first, each later one left with the opening of its texts; then
// makes their searchable texts.
void finish_page_texts(std::vector<ChatTranscriptTurn>& turns) {
  std::size_t left = kPageTextBytes;
  for (auto& turn : turns) {
    for (auto* text : {&turn.user_text, &turn.assistant_text}) {
      if (!*text) continue;
      if (cut_text(**text, std::max(left, kTurnOpeningBytes))) turn.truncated = true;
      left -= std::min(left, (*text)->size());
    }
    turn.searchable_text =
        searchable_text_of(turn.session_key, turn.user_text, turn.assistant_text);
  }
}

std::optional<std::string> filter_of(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Result<ChatTranscriptTurnPage> list_chat_transcript_turns(const ChatTranscriptTurnsArgs& args) {
  return list_chat_transcript_turns_with(args, {});
}

Result<ChatTranscriptTurnPage> list_chat_transcript_turns_with(const ChatTranscriptTurnsArgs& args,
                                                               const TranscriptReading& reading) {
  auto agent_filter = filter_of(args.agent_id);
  auto session_filter = filter_of(args.session_key);
  std::uint64_t page_size = !args.limit ? 80 : *args.limit == 0 ? 1 : *args.limit;
  TurnCollector collector(normalize_keyword(args.keyword), args.offset.value_or(0) + page_size);
  // The kept turns point at their sessions until the page is made.
  auto listed = QM_TRY(list_chat_sessions(
      {.agent_id = agent_filter, .session_key = session_filter, .reading = reading.database}));
  auto agent_errors = std::move(listed.agent_errors);
  for (const auto& session : listed.sessions) {
    auto collected = collect_turns(session, reading, collector);
    // A database that fails midway is named; the turns read so far stay.
    if (!collected && std::ranges::find(agent_errors, collected.error()) == agent_errors.end())
      agent_errors.push_back(collected.error());
  }

  auto total = collector.total();
  auto kept = collector.take_sorted();
  auto window = page_window(args.offset, args.limit, total);
  ChatTranscriptTurnPage page{.offset = window.start,
                              .next_offset = window.next_offset,
                              .has_more = window.has_more,
                              .total = total,
                              .agent_errors = std::move(agent_errors)};
  for (auto at = window.start; at < window.end && at < kept.size(); ++at)
    page.turns.push_back(std::move(kept[at]).card());
  finish_page_texts(page.turns);
  return page;
}

}  // namespace qm::commands::chat
