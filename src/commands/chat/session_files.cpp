#include "commands/chat/session_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "base/text.h"
#include "commands/chat/rfc3339_time.h"
#include "commands/unicode_case.h"
#include "platform/bounded_read.h"
#include "platform/file_tree.h"

namespace qm::commands::chat {

namespace fs = std::filesystem;

std::vector<AgentSessionDir> list_agent_session_dirs(const fs::path& state_dir) {
  std::vector<AgentSessionDir> found;
  auto entries = platform::list_folder(state_dir / "agents");
  if (!entries) return found;
  for (const auto& entry : *entries) {
    std::error_code error;
    if (!fs::is_directory(entry, error)) continue;
    auto name = entry.filename().string();
    if (!is_valid_utf8(name)) continue;
    auto sessions = entry / "sessions";
    if (!fs::is_directory(sessions, error)) continue;
    if (!fs::is_regular_file(sessions / "sessions.json", error)) continue;
    found.push_back({.agent_id = name, .sessions_dir = sessions});
  }
  std::ranges::sort(found, {}, &AgentSessionDir::agent_id);
  return found;
}

// OpenClaw prunes its index to some hundreds of sessions of a few KiB each; a
// larger file would cost the listing gigabytes and minutes to parse.
constexpr std::size_t kSessionIndexLimitBytes = 32 * 1024 * 1024;

Result<Json> read_session_index(const fs::path& sessions_dir) {
  auto file = sessions_dir / "sessions.json";
  auto text = platform::read_file_up_to(file, kSessionIndexLimitBytes);
  if (!text) return fail("读取会话索引失败 ({}): {}", path_text(file), text.error());
  // The index is read as UTF-8 text: bytes that are not fail the read, not the parse.
  if (!is_valid_utf8(*text))
    return fail("读取会话索引失败 ({}): {}", path_text(file), "stream did not contain valid UTF-8");
  auto index = parse_json(*text);
  if (!index) return fail("解析会话索引失败 ({}): {}", path_text(file), index.error());
  return std::move(*index);
}

std::optional<SessionEntry> session_entry(const std::string& key, const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SessionEntry entry{.key = key};
  auto id = value.find("sessionId");
  const auto& id_text =
      id != value.end() && id->is_string() ? id->get_ref<const std::string&>() : key;
  entry.session_id = std::string(trim(id_text));
  if (entry.session_id.empty()) return std::nullopt;
  if (auto file = value.find("sessionFile"); file != value.end() && file->is_string()) {
    auto trimmed = trim(file->get_ref<const std::string&>());
    if (!trimmed.empty()) entry.session_file = std::string(trimmed);
  }
  if (auto updated = value.find("updatedAt"); updated != value.end())
    entry.updated_at = json_whole_ms(&*updated);
  if (auto type = value.find("chatType"); type != value.end() && type->is_string())
    entry.chat_type = type->get<std::string>();
  return entry;
}

bool is_plain_session_id(std::string_view session_id) {
  // The id becomes a file name inside the sessions folder: a separator, a
  // leading "/" or a "."/".." part would lead the name out of it.
  if (session_id.empty() || session_id == "." || session_id == "..") return false;
  return session_id.find_first_of("/\\") == std::string_view::npos;
}

fs::path resolve_transcript_path(const fs::path& sessions_dir, const SessionEntry& session) {
  if (session.session_file) {
    fs::path file(*session.session_file);
    return file.is_absolute() ? file : sessions_dir / file;
  }
  if (!is_plain_session_id(session.session_id)) return {};
  return sessions_dir / (session.session_id + ".jsonl");
}

std::optional<std::uint64_t> transcript_modified_ms(const fs::path& file) {
  std::error_code error;
  auto written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  if (since_epoch.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::optional<std::string> truncate_preview(const std::optional<std::string>& text,
                                            std::size_t characters) {
  if (!text) return std::nullopt;
  auto trimmed = trim(*text);
  std::size_t seen = 0;
  for (std::size_t at = 0; at < trimmed.size(); ++at) {
    // Each character starts at a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(trimmed[at]) & 0xC0) == 0x80) continue;
    if (seen == characters) return std::string(trimmed.substr(0, at)) + "...";
    ++seen;
  }
  return std::string(trimmed);
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  for (int back = 0;
       back < 3 && limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80; ++back)
    --limit;
  return limit;
}

std::optional<std::string> normalize_keyword(const std::optional<std::string>& keyword) {
  if (!keyword) return std::nullopt;
  auto lowered = unicode_lower(trim(*keyword));
  if (lowered.empty()) return std::nullopt;
  return lowered;
}

bool text_matches_keyword(std::string_view text, std::string_view keyword) {
  return unicode_lower(text).find(keyword) != std::string::npos;
}

Result<LineReader> LineReader::open(const fs::path& file, Sizes sizes) {
  return LineReader(QM_TRY(platform::ReadableFile::open(file)), sizes);
}

bool LineReader::next(std::string_view& line) {
  while (true) {
    auto rest = std::string_view(buffer_).substr(begin_);
    if (auto feed = rest.find('\n'); feed != std::string_view::npos) {
      begin_ += feed + 1;
      if (passing_over_) {
        passing_over_ = false;
        continue;
      }
      line = rest.substr(0, feed);
      if (line.ends_with('\r')) line.remove_suffix(1);
      return true;
    }
    if (at_end_) {
      begin_ = buffer_.size();
      if (rest.empty() || passing_over_) return false;
      line = rest;
      return true;
    }
    if (!read_block()) return false;
  }
}

void LineReader::read_block_lines(std::uint64_t index, Block& block, std::size_t padding) const {
  auto& bytes = block.bytes;
  bytes.clear();
  block.lines = {};
  block.last = false;
  const std::uint64_t start = index * sizes_.block;
  // One byte before the block says whether a line starts at its first byte;
  // bytes[k] is the file's byte at from + k.
  const std::uint64_t from = start == 0 ? 0 : start - 1;
  // A read error ends the file where it happens, the line it cuts too.
  bool at_end = false, failed = false;
  auto read_on = [&](std::size_t length) {
    if (block.before_read) block.before_read(length);
    auto kept = bytes.size();
    bytes.resize_and_overwrite(kept + length + padding, [&](char* into, std::size_t) {
      auto read = file_.read_into(from + kept, into + kept, length);
      if (!read) failed = true;
      if (!read || *read < length) at_end = true;
      return kept + (read ? *read : 0);
    });
  };
  read_on(start + sizes_.block - from);
  // A file that ends after this block's start ends in a later block, which
  // says so itself.
  block.last = at_end;
  if (failed) return;
  const auto own_end = std::min<std::size_t>(start + sizes_.block - from, bytes.size());
  const auto all = std::string_view(bytes);
  std::size_t first = 0;
  if (start != 0) {
    auto feed = all.substr(0, own_end).find('\n');
    if (feed == std::string_view::npos) return;
    first = feed + 1;
  }
  if (first >= own_end) return;
  // The last line that starts in the block; a line end as the block's last
  // byte starts the next block's first line.
  auto last_start = first;
  if (auto feed = all.substr(first, own_end - 1 - first).rfind('\n');
      feed != std::string_view::npos)
    last_start = first + feed + 1;
  // It is read on to its end as next() reads it, and passed over as next()
  // passes it over: when a read ends more than sizes_.max_line past its start
  // without reaching its line end.
  auto end = last_start;
  for (auto searched = last_start;;) {
    if (auto feed = std::string_view(bytes).find('\n', searched); feed != std::string_view::npos) {
      end = feed + 1;
      break;
    }
    searched = bytes.size();
    if (bytes.size() - last_start > sizes_.max_line) break;
    if (at_end) {
      if (failed) {
        block.last = true;
        break;
      }
      // The file's last line, without its line end.
      bytes += '\n';
      if (bytes.capacity() - bytes.size() < padding) bytes.reserve(bytes.size() + padding);
      end = bytes.size();
      break;
    }
    read_on(sizes_.block - (from + bytes.size()) % sizes_.block);
  }
  block.lines = std::string_view(bytes).substr(first, end - first);
}

bool LineReader::read_block() {
  buffer_.erase(0, begin_);
  begin_ = 0;
  if (buffer_.size() > sizes_.max_line) {
    if (!passing_over_) ++passed_over_;
    passing_over_ = true;
    buffer_.clear();
  }
  auto kept = buffer_.size();
  Result<std::size_t> read = 0;
  buffer_.resize_and_overwrite(kept + sizes_.block, [&](char* bytes, std::size_t) {
    read = file_.read_into(offset_, bytes + kept, sizes_.block);
    return kept + (read ? *read : 0);
  });
  if (!read) {
    // An unreadable stretch ends the file there, the line cut by it too.
    buffer_.clear();
    at_end_ = true;
    return false;
  }
  if (*read == 0) at_end_ = true;
  offset_ += *read;
  return true;
}

PageWindow page_window(std::optional<std::uint32_t> offset, std::optional<std::uint32_t> limit,
                       std::uint64_t total) {
  std::uint64_t start = offset ? std::min<std::uint64_t>(*offset, total) : 0;
  std::uint64_t size = !limit ? 80 : *limit == 0 ? 1 : *limit;
  PageWindow window{.start = start, .end = std::min(start + size, total)};
  window.has_more = start + size < total;
  if (window.has_more) window.next_offset = window.end;
  return window;
}

}  // namespace qm::commands::chat
