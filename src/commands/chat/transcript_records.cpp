// list_chat_transcript_records: one record per session of every agent.
#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "commands/chat/chat_commands.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_line.h"
#include "commands/logs/log_page.h"
#include "utils/shell/locations.h"

namespace qm::commands::chat {
namespace {

namespace fs = std::filesystem;

// Previews read this many lines from the end of a transcript, whatever its size.
constexpr std::size_t kPreviewLines = 80;
constexpr std::size_t kUserPreviewCharacters = 180;
constexpr std::size_t kAssistantPreviewCharacters = 220;

// Whether any line of the transcript holds the keyword: a message by its
// text, any other line by its raw text. A transcript that cannot be opened
// holds nothing.
bool transcript_contains(const fs::path& file, std::string_view keyword) {
  auto lines = LineReader::open(file);
  if (!lines) return false;
  std::string_view line;
  while (lines->next(line)) {
    auto message = parse_transcript_role_and_text(line);
    if (text_matches_keyword(message ? std::string_view(message->text) : line, keyword))
      return true;
  }
  return false;
}

void fill_previews(ChatTranscriptRecord& record, const fs::path& file) {
  auto page = logs::read_log_page(file, kPreviewLines);
  if (!page) return;
  std::optional<std::string> last_user;
  std::optional<std::string> last_assistant;
  std::string searchable;
  bool first = true;
  for (const auto& line : page->lines) {
    auto message = parse_transcript_role_and_text(line);
    if (!message) continue;
    if (!first) searchable += '\n';
    searchable += message->text;
    first = false;
    if (message->role == "user")
      last_user = std::move(message->text);
    else if (message->role == "assistant")
      last_assistant = std::move(message->text);
  }
  record.user_preview = truncate_preview(last_user, kUserPreviewCharacters);
  record.assistant_preview = truncate_preview(last_assistant, kAssistantPreviewCharacters);
  record.searchable_text = std::move(searchable);
}

}  // namespace

Result<ChatTranscriptPage> list_chat_transcript_records(std::optional<std::uint32_t> offset,
                                                        std::optional<std::uint32_t> limit,
                                                        std::optional<std::string> keyword) {
  auto needle = normalize_keyword(keyword);
  std::vector<ChatTranscriptRecord> records;
  for (const auto& agent : list_agent_session_dirs(shell::openclaw_state_dir())) {
    auto index = read_session_index(agent.sessions_dir);
    if (!index) {
      // One agent's index must not hide every other agent's sessions.
      log::get(log::kDiagnostics).warn("[聊天记录] 跳过会话索引: {}", index.error());
      continue;
    }
    if (!index->is_object()) continue;
    for (const auto& [key, value] : index->items()) {
      auto session = session_entry(key, value);
      if (!session) continue;
      auto file = resolve_transcript_path(agent.sessions_dir, *session);
      if (needle && !transcript_contains(file, *needle)) continue;
      ChatTranscriptRecord record{.agent_id = agent.agent_id,
                                  .session_key = session->key,
                                  .session_id = session->session_id,
                                  .transcript_path = path_text(file),
                                  .updated_at = session->updated_at,
                                  .last_modified_ms = transcript_modified_ms(file),
                                  .chat_type = session->chat_type};
      fill_previews(record, file);
      records.push_back(std::move(record));
    }
  }

  auto sort_key = [](const ChatTranscriptRecord& record) {
    return record.updated_at.value_or(record.last_modified_ms.value_or(0));
  };
  std::ranges::stable_sort(records, std::ranges::greater{}, sort_key);

  auto window = page_window(offset, limit, records.size());
  ChatTranscriptPage page{.offset = window.start,
                          .next_offset = window.next_offset,
                          .has_more = window.has_more,
                          .total = records.size()};
  page.records.assign(
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(window.start)),
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(window.end)));
  return page;
}

}  // namespace qm::commands::chat
