#pragma once
// A terminal session's output on its way to the page: each block read from
// the terminal is decoded, kept in the session's bounded buffer (for
// `terminal_get_snapshot`) and handed to the session's event thread, which
// batches the blocks into `terminal:data` events and ends with `terminal:exit`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/json.h"

namespace qm::commands::terminal {

// The most output a session keeps.
inline constexpr std::size_t kOutputLimit = 4194304;

// One block as UTF-8 text on its own: each ill-formed part (a maximal subpart
// of a sequence, else a single byte) becomes one U+FFFD, so a character split
// between two blocks is not joined again.
std::string decode_terminal_block(std::string_view bytes);

// The last `limit` bytes of everything appended, cut forward to a whole
// character. Appending is amortised constant time: the dropped front is only
// moved out once it has grown large.
class OutputBuffer {
 public:
  explicit OutputBuffer(std::size_t limit = kOutputLimit) : limit_(limit) {}
  void append(std::string_view text);
  std::string snapshot() const;
  std::size_t size() const { return bytes_.size() - start_; }

 private:
  std::size_t limit_;
  std::string bytes_;
  std::size_t start_ = 0;
};

struct TerminalDataPayload {
  std::string session_id;
  std::optional<std::string> data;
  std::optional<std::vector<std::string>> chunks;
};
QM_RECORD(TerminalDataPayload, session_id, data, chunks)

struct TerminalExitPayload {
  std::string session_id;
  std::optional<std::uint32_t> exit_code;
};
QM_RECORD(TerminalExitPayload, session_id, exit_code)

// What the reader hands to the event thread: a block of text, or the end with
// the shell's exit code (none when there is none).
struct OutputMessage {
  bool exit = false;
  std::string text;
  std::optional<std::uint32_t> exit_code;
};

// The bytes of text a session's channel holds before the reader waits for
// the event thread and stops reading the terminal: a shell that prints faster
// than the page takes it then blocks on its writes, as on any terminal whose
// reader falls behind, instead of piling its output up in memory.
inline constexpr std::size_t kOutputBacklogBytes = 1048576;

// The bytes of `terminal:data` events that may wait for the page before the
// event thread waits with them (and so, once the channel is full, the reader).
inline constexpr std::size_t kEventBacklogBytes = 1048576;

// One sender (the reader), one receiver (the event thread), weighed in bytes.
class OutputChannel : public Channel<OutputMessage> {
 public:
  OutputChannel()
      : Channel(kOutputBacklogBytes,
                [](const OutputMessage& message) { return message.text.size(); }) {}
};

struct OutputBatching {
  std::size_t chunks = 12;
  std::size_t bytes = 32768;
  std::chrono::milliseconds quiet{120};
};

// Sends the pending chunks as one `terminal:data` to the window `main` when it
// exists and is shown, else drops them; `pending` is empty afterwards. Waits
// first while the window holds more than kEventBacklogBytes not yet taken.
void flush_terminal_output(const std::string& session_id, std::vector<std::string>& pending);

// The event thread's work: batches until the exit message (then sends what is
// pending and `terminal:exit`) or until the channel closes without one.
void run_output_events(OutputChannel& channel, const std::string& session_id,
                       OutputBatching batching = {});

}  // namespace qm::commands::terminal
