// list_chat_transcript_records: one record per session of every agent.
#include <algorithm>

#include "base/text.h"
#include "commands/chat/chat_commands.h"
#include "commands/chat/chat_sessions.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_line.h"

namespace qm::commands::chat {
namespace {

// Previews read this many lines from the end of a transcript, whatever its size.
constexpr std::size_t kPreviewLines = 80;
constexpr std::size_t kUserPreviewCharacters = 180;
constexpr std::size_t kAssistantPreviewCharacters = 220;

// Whether any line of the transcript holds the keyword: a message by its
// text, any other line by its raw text. A transcript that cannot be opened
// holds nothing.
Result<bool> transcript_contains(const ChatSession& session, std::string_view keyword) {
  bool found = false;
  // With no line limit the search covers the whole transcript, while the previews read only its
  // tail. A session can therefore be listed for a keyword that its previews and searchable_text do
  // not hold.
  QM_TRY_STATUS(read_session_transcript(session, std::nullopt, [&](std::string_view line) {
    auto message = parse_transcript_role_and_text(line);
    found = text_matches_keyword(message ? std::string_view(message->text) : line, keyword);
    // Stopping at the first match is needed for the result as well as for speed: `found` is
    // overwritten for each line, so a later line without the keyword would turn it back to false.
    return !found;
  }));
  return found;
}

// The record is written only after the read has succeeded; on a failure its previews and
// searchable text stay as the caller left them.
Status fill_previews(ChatTranscriptRecord& record, const ChatSession& session) {
  std::optional<std::string> last_user;
  std::optional<std::string> last_assistant;
  std::string searchable;
  bool first = true;
  QM_TRY_STATUS(read_session_transcript(session, kPreviewLines, [&](std::string_view line) {
    auto message = parse_transcript_role_and_text(line);
    if (!message) return true;
    if (!first) searchable += '\n';
    // Copied before the moves below, which leave the message's text unspecified.
    searchable += message->text;
    first = false;
    // A later message replaces an earlier one of the same role. Other roles add to the searchable
    // text only.
    if (message->role == "user")
      last_user = std::move(message->text);
    else if (message->role == "assistant")
      last_assistant = std::move(message->text);
    return true;
  }));
  record.user_preview = truncate_preview(last_user, kUserPreviewCharacters);
  record.assistant_preview = truncate_preview(last_assistant, kAssistantPreviewCharacters);
  record.searchable_text = std::move(searchable);
  return ok();
}

}  // namespace

// Every session is filtered, read and sorted before the page is cut, so `total` counts all
// matches, and a small limit does not shorten the reading.
Result<ChatTranscriptPage> list_chat_transcript_records(std::optional<std::uint32_t> offset,
                                                        std::optional<std::uint32_t> limit,
                                                        std::optional<std::string> keyword) {
  auto needle = normalize_keyword(keyword);
  auto listed = QM_TRY(list_chat_sessions({.unreadable_index = UnreadableIndex::kLogAndPass}));
  std::vector<ChatTranscriptRecord> records;
  std::vector<std::string> agent_errors = std::move(listed.agent_errors);
  // A database that fails while its sessions are read is named once, beside
  // the sessions it could still give.
  auto note = [&](const std::string& error) {
    if (std::ranges::find(agent_errors, error) == agent_errors.end()) agent_errors.push_back(error);
  };
  for (const auto& session : listed.sessions) {
    if (needle) {
      auto contains = transcript_contains(session, *needle);
      if (!contains) note(contains.error());
      // A session whose search failed is left out, since a match is unknown; a failure while
      // filling previews, below, still keeps the record.
      if (!contains || !*contains) continue;
    }
    ChatTranscriptRecord record{.agent_id = session.agent_id,
                                .session_key = session.entry.key,
                                .session_id = session.entry.session_id,
                                .transcript_path = session.transcript_path,
                                .updated_at = session.entry.updated_at,
                                .last_modified_ms = session.last_modified_ms,
                                .chat_type = session.entry.chat_type};
    if (auto filled = fill_previews(record, session); !filled) note(filled.error());
    records.push_back(std::move(record));
  }

  auto sort_key = [](const ChatTranscriptRecord& record) {
    // The session's own update time wins even over a later file time: 500 with a file time of 900
    // sorts as 500, behind a record that has only a file time of 700. With neither, 0 puts it
    // last.
    return record.updated_at.value_or(record.last_modified_ms.value_or(0));
  };
  // Stable, so records with equal times keep the order in which their sessions were listed.
  std::ranges::stable_sort(records, std::ranges::greater{}, sort_key);

  auto window = page_window(offset, limit, records.size());
  ChatTranscriptPage page{.offset = window.start,
                          .next_offset = window.next_offset,
                          .has_more = window.has_more,
                          .total = records.size(),
                          .agent_errors = std::move(agent_errors)};
  // The window must satisfy start <= end <= records.size(). With start 80 and end 160, records 80
  // to 159 are moved out, so `records` must not be read afterwards.
  page.records.assign(
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(window.start)),
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(window.end)));
  return page;
}

}  // namespace qm::commands::chat
