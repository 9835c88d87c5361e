// list_chat_transcript_turns: every selected transcript cut into turns, newest
// first. A transcript may run to hundreds of megabytes, and a single turn with
// it: it is read as a stream, a turn keeps only the opening of its texts, and
// only the turns that can still reach the page asked for are kept, while every
// turn is counted.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "commands/chat/chat_commands.h"
#include "commands/chat/chat_sessions.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_line.h"
#include "platform/machine.h"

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

// A user or assistant message of a block, its text in the block's buffer.
struct TurnMessage {
  bool from_user = false;
  std::size_t text_at = 0;
  std::size_t text_size = 0;
  std::optional<std::uint64_t> timestamp_ms;
};

// The user and assistant messages of whole lines, in order, added to
// `messages`, their texts to `texts`. The lines can be read
// kTranscriptLinePadding bytes past their end, so each is checked where it
// lies.
void add_turn_messages(std::string_view lines, std::vector<TurnMessage>& messages,
                       std::string& texts) {
  while (!lines.empty()) {
    auto feed = lines.find('\n');
    auto line = lines.substr(0, feed);
    lines.remove_prefix(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto at = texts.size();
    auto message = parse_padded_transcript_message(line, texts);
    if (message && (message->role == "user" || message->role == "assistant"))
      messages.push_back({.from_user = message->role == "user",
                          .text_at = at,
                          .text_size = texts.size() - at,
                          .timestamp_ms = message->timestamp_ms});
    else
      texts.resize(at);
  }
}

// Every user and assistant message of the transcript, in file order, handed
// to `take`. Reading and checking every line is most of a page's time and the
// lines do not depend on one another, so helper threads each take the next
// block of the file, read its lines and parse them into a ring of slots, while
// this thread hands out the slots' messages in file order. A thread keeps its
// buffer and a slot its lists from block to block, and the texts are copied
// only here: a helper needs no new memory per line once its buffers have grown.
template <class Blocks, class Take>
void read_messages(const Blocks& lines, Take&& take) {
  constexpr unsigned kMaxHelpers = 8;
  const unsigned helpers = std::clamp(platform::usable_processors(), 1U, kMaxHelpers);
  struct Slot {
    std::vector<TurnMessage> messages;
    std::string texts;
    bool parsed = false;
    bool last = false;
  };
  std::vector<Slot> slots(2 * helpers);
  std::mutex mutex;
  std::condition_variable slot_free, slot_parsed;
  std::uint64_t claimed = 0, handed = 0;  // blocks so far, in file order
  bool finished = false;

  auto help = [&] {
    LineReader::Block block;
    std::unique_lock lock(mutex);
    while (true) {
      slot_free.wait(lock, [&] { return finished || claimed - handed < slots.size(); });
      if (finished) return;
      auto index = claimed++;
      auto& slot = slots[index % slots.size()];
      lock.unlock();
      lines.read_block_lines(index, block, kTranscriptLinePadding);
      add_turn_messages(block.lines, slot.messages, slot.texts);
      lock.lock();
      slot.last = block.last;
      slot.parsed = true;
      slot_parsed.notify_one();
    }
  };
  std::vector<std::jthread> threads;
  // Declared after the threads so that it lets them end before they are
  // joined, when `take` throws too.
  struct Finish {
    std::mutex& mutex;
    bool& finished;
    std::condition_variable& slot_free;
    ~Finish() {
      {
        std::lock_guard lock(mutex);
        finished = true;
      }
      slot_free.notify_all();
    }
  } finish{mutex, finished, slot_free};
  // The first block is read here: a transcript of one block, as most are,
  // needs no helpers.
  {
    LineReader::Block block;
    lines.read_block_lines(0, block, kTranscriptLinePadding);
    add_turn_messages(block.lines, slots[0].messages, slots[0].texts);
    slots[0].last = block.last;
    slots[0].parsed = true;
    claimed = 1;
  }
  if (!slots[0].last)
    for (unsigned at = 0; at < helpers; ++at) threads.emplace_back(help);

  while (true) {
    auto& slot = slots[handed % slots.size()];
    {
      std::unique_lock lock(mutex);
      slot_parsed.wait(lock, [&] { return slot.parsed; });
    }
    // The slot is this thread's until it is counted as handed out.
    for (const auto& message : slot.messages)
      take(message, std::string_view(slot.texts).substr(message.text_at, message.text_size));
    slot.messages.clear();
    slot.texts.clear();
    bool last = slot.last;
    {
      std::lock_guard lock(mutex);
      slot.parsed = false;
      ++handed;
    }
    slot_free.notify_one();
    if (last) break;
  }
}

// A session's events in the database as blocks of lines for read_messages:
// the query hands its rows over in order only, so the blocks are made in
// order, each by the helper that claimed it once the one before is made,
// while the helpers parse the blocks already made. One event is one line.
class DatabaseBlocks {
 public:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  explicit DatabaseBlocks(TranscriptCursor cursor) : cursor_(std::move(cursor)) {}

  void read_block_lines(std::uint64_t index, LineReader::Block& block, std::size_t padding) const {
    block.bytes.clear();
    block.lines = {};
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return made_ == index || done_; });
    std::string_view event;
    while (!done_ && block.bytes.size() < kBlockBytes) {
      auto more = cursor_.next(event);
      if (!more) error_ = more.error();
      if (!more || !*more) {
        done_ = true;
        break;
      }
      block.bytes += event;
      block.bytes += '\n';
    }
    block.last = done_;
    ++made_;
    lock.unlock();
    turn_.notify_all();
    auto size = block.bytes.size();
    block.bytes.resize(size + padding);
    block.lines = std::string_view(block.bytes).substr(0, size);
  }

  // The failure that ended the events early, if one did.
  const std::optional<std::string>& error() const { return error_; }

 private:
  mutable TranscriptCursor cursor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable turn_;
  mutable std::uint64_t made_ = 0;
  mutable bool done_ = false;
  mutable std::optional<std::string> error_;
};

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
Status collect_turns(const ChatSession& session, TurnCollector& collector) {
  TurnCutter cutter(session, collector);
  if (session.database) {
    DatabaseBlocks blocks(QM_TRY(session.database->open_transcript(session.entry.session_id)));
    read_messages(blocks, [&](const TurnMessage& message, std::string_view text) {
      cutter.take(message, text);
    });
    // A database that fails midway keeps the turns it gave.
    if (blocks.error()) {
      cutter.finish();
      return fail(*blocks.error());
    }
  } else {
    auto lines = LineReader::open(session.transcript_file);
    if (!lines) return ok();
    read_messages(*lines, [&](const TurnMessage& message, std::string_view text) {
      cutter.take(message, text);
    });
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
  auto agent_filter = filter_of(args.agent_id);
  auto session_filter = filter_of(args.session_key);
  std::uint64_t page_size = !args.limit ? 80 : *args.limit == 0 ? 1 : *args.limit;
  TurnCollector collector(normalize_keyword(args.keyword), args.offset.value_or(0) + page_size);
  // The kept turns point at their sessions until the page is made.
  auto listed =
      QM_TRY(list_chat_sessions({.agent_id = agent_filter, .session_key = session_filter}));
  auto agent_errors = std::move(listed.agent_errors);
  for (const auto& session : listed.sessions) {
    auto collected = collect_turns(session, collector);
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
