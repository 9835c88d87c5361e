#pragma once
// OpenClaw's chat session files as the transcript commands read them: the
// agents' session folders in the state folder, each folder's index
// `sessions.json`, a session's transcript path, the file read line by line
// with bounded memory, and the small text rules of previews, keywords and pages.
// The manager only reads these files; it never writes, locks or deletes them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/files.h"

namespace qm::commands::chat {

struct AgentSessionDir {
  std::string agent_id;  // the agent folder's name
  std::filesystem::path sessions_dir;
};

// agents/<id>/sessions of the state folder, for every agent folder whose
// sessions folder holds a regular sessions.json and whose name is UTF-8,
// sorted by id byte by byte; nothing when `agents` cannot be listed.
std::vector<AgentSessionDir> list_agent_session_dirs(const std::filesystem::path& state_dir);

// The folder's sessions.json parsed; fails with "读取会话索引失败 ({}): {}" or
// "解析会话索引失败 ({}): {}" (the file and the cause).
Result<Json> read_session_index(const std::filesystem::path& sessions_dir);

// One member of an index that names a session.
struct SessionEntry {
  std::string key;         // the member's key, as stored
  std::string session_id;  // `sessionId` when a string, else the key; trimmed, never empty
  std::optional<std::string> session_file;  // `sessionFile` trimmed, when not blank
  std::optional<std::uint64_t> updated_at;  // `updatedAt` when a non-negative whole number
  std::optional<std::string> chat_type;     // `chatType` when a string, as stored
};

// The member as a session; none when its value is not an object or its
// session id is blank.
std::optional<SessionEntry> session_entry(const std::string& key, const Json& value);

// Whether the session id can name a file inside the sessions folder: not
// ".", "..", and without "/" or "\\" (so never absolute, never a ".." part).
bool is_plain_session_id(std::string_view session_id);

// `sessionFile` (absolute, else inside the sessions folder), else
// "<session id>.jsonl" in the sessions folder; an empty path (no transcript)
// when the id is not plain. Does not look at the disk.
std::filesystem::path resolve_transcript_path(const std::filesystem::path& sessions_dir,
                                              const SessionEntry& session);

// The file's last-write time (following links) in whole Unix milliseconds;
// none when unreadable or before 1970.
std::optional<std::uint64_t> transcript_modified_ms(const std::filesystem::path& file);

// The text trimmed, cut after `characters` characters (not bytes) with "..."
// added when longer; none stays none.
std::optional<std::string> truncate_preview(const std::optional<std::string>& text,
                                            std::size_t characters);

// How many bytes of the text keep within `limit` without ending inside a
// character (invalid bytes may be cut anywhere): the whole text when it fits.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

// Trimmed and lowered (full Unicode lowering); none when blank.
std::optional<std::string> normalize_keyword(const std::optional<std::string>& keyword);

// Whether the lowered text contains the (already normalised) keyword.
bool text_matches_keyword(std::string_view text, std::string_view keyword);

// How much a LineReader takes at one read and how long a line may be; tests
// read with small ones to reach the edges without megabytes of file.
struct LineReaderSizes {
  std::size_t block = 1 << 20;
  std::size_t max_line = std::size_t{64} << 20;
};

// A file read from its start one line at a time, holding one block and the
// line being read, however large the file. A line ends at "\n" (a "\r" before
// it dropped); a line longer than its limit (kMaxLineBytes unless the
// reader is told another) is passed over whole, so a
// file without line ends cannot take the memory of the machine.
class LineReader {
 public:
  static constexpr std::size_t kBlockBytes = LineReaderSizes{}.block;
  static constexpr std::size_t kMaxLineBytes = LineReaderSizes{}.max_line;

  using Sizes = LineReaderSizes;

  // Fails with the system's text when the file cannot be opened (a link is
  // not followed).
  static Result<LineReader> open(const std::filesystem::path& file, Sizes sizes = {});

  // The next line, valid until the next call; false at the end of the file
  // and after a read error (the rest of the file counts as absent).
  bool next(std::string_view& line);

  // The whole lines that start in one block of the file (the file cut every
  // sizes().block bytes), for readers that read several blocks at once: the same lines
  // as next() gives, each ending in "\n" (one is added to a last line without
  // it; a "\r" before it stays), the last one read on past the block's end
  // and a line too long passed over where next() passes it over. Safe to call
  // from several threads at once; next() is not moved.
  struct Block {
    std::string bytes;       // kept from call to call, so a reader's reads reuse it
    std::string_view lines;  // in `bytes`, which can be read `padding` bytes past them
    bool last = false;       // the file ends here (or a read failed): no later block counts
    // Told how many bytes a read is about to add to `bytes`, before each
    // read; a reader that holds many blocks at once may wait in it for room.
    std::function<void(std::size_t bytes)> before_read;
  };
  void read_block_lines(std::uint64_t index, Block& block, std::size_t padding = 0) const;

  // How many lines were passed over (too long) so far, counted as soon as one
  // is found too long: a line's place in the file is the lines returned before
  // it plus this.
  std::uint64_t passed_over() const { return passed_over_; }

  const Sizes& sizes() const { return sizes_; }
  std::size_t block_bytes() const { return sizes_.block; }

 private:
  LineReader(platform::ReadableFile file, Sizes sizes) : file_(std::move(file)), sizes_(sizes) {}

  // The next block after what the buffer holds, the line being passed over
  // dropped; false after a read error.
  bool read_block();

  platform::ReadableFile file_;
  Sizes sizes_;
  std::uint64_t offset_ = 0;
  std::string buffer_;
  std::size_t begin_ = 0;
  bool at_end_ = false;
  bool passing_over_ = false;  // inside a line longer than sizes_.max_line
  std::uint64_t passed_over_ = 0;
};

// Which part of `total` items a page call answers.
struct PageWindow {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool has_more = false;
  std::optional<std::uint64_t> next_offset;
};

// start = min(offset, total) (0 without one); size = limit, 1 for 0, 80
// without one; the page runs up to min(start + size, total).
PageWindow page_window(std::optional<std::uint32_t> offset, std::optional<std::uint32_t> limit,
                       std::uint64_t total);

}  // namespace qm::commands::chat
