/*
 * Carries terminal output from raw bytes to page events. The reader decodes each block, appends
 * the text to the session's OutputBuffer and sends it through the channel; run_output_events
 * gathers those texts on the event thread and flush_terminal_output emits them. The buffer has no
 * lock of its own, so its callers hold the session's output_mutex. Text dropped because the window
 * is hidden has still gone into the buffer.
 */
#include "commands/terminal/terminal_output.h"

#include <limits>
#include <utility>

#include "base/events.h"

namespace qm::commands::terminal {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

std::string decode_terminal_block(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++pos;
      continue;
    }
    // The sequence length and the allowed range of the second byte (the
    // first continuation byte excludes overlong forms and surrogates).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Reached by a stray continuation byte (0x80 to 0xBF) and by 0xC0, 0xC1 and 0xF5 to 0xFF,
    // which start no sequence.
    if (length == 0) {
      text += kReplacement;
      ++pos;
      continue;
    }
    // Counts the bytes that fit, so the first bad one is read again as a lead: E2 82 41 takes two
    // bytes, giving one U+FFFD, and then decodes 41 as "A".
    std::size_t taken = 1;
    while (taken < length && pos + taken < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[pos + taken]);
      bool fits = taken == 1 ? in(next, low, high) : in(next, 0x80, 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == length)
      text.append(bytes.substr(pos, length));
    else
      text += kReplacement;
    pos += taken;
  }
  return text;
}

void OutputBuffer::append(std::string_view text) {
  bytes_.append(text);
  if (size() <= limit_) return;
  // Recomputed from the full length, because bytes dropped earlier may still lie at the front of
  // bytes_; the loop then steps past continuation bytes to the next character start.
  start_ = bytes_.size() - limit_;
  while (start_ < bytes_.size() && (static_cast<unsigned char>(bytes_[start_]) & 0xC0) == 0x80)
    ++start_;
  // Moving the kept tail on every block would copy the whole buffer per block.
  if (start_ >= limit_ / 4) {
    // At the default limit this runs once 1 MiB of dropped text lies in front.
    bytes_.erase(0, start_);
    start_ = 0;
  }
}

std::string OutputBuffer::snapshot() const {
  return bytes_.substr(start_);
}

void flush_terminal_output(const std::string& session_id, std::vector<std::string>& pending) {
  if (pending.empty()) return;
  auto chunks = std::exchange(pending, {});
  auto window = event_sink();
  if (!window || !window->is_visible()) return;
  window->wait_for_room(kEventBacklogBytes);
  TerminalDataPayload payload{.session_id = session_id};
  if (chunks.size() == 1)
    payload.data = std::move(chunks.front());
  else
    payload.chunks = std::move(chunks);
  window->emit("terminal:data", answer_text(payload));
}

void run_output_events(OutputChannel& channel, const std::string& session_id,
                       OutputBatching batching) {
  std::vector<std::string> pending;
  std::size_t pending_bytes = 0;
  OutputMessage message;
  for (;;) {
    switch (channel.receive(message, batching.quiet)) {
      case OutputChannel::Received::kItem:
        if (message.exit) {
          flush_terminal_output(session_id, pending);
          auto window = event_sink();
          if (window && window->is_visible())
            window->emit("terminal:exit",
                         answer_text(TerminalExitPayload{session_id, message.exit_code}));
          return;
        }
        // Stops at the largest value instead of wrapping, and must come before the move below
        // takes message.text away.
        pending_bytes =
            pending_bytes > std::numeric_limits<std::size_t>::max() - message.text.size()
                ? std::numeric_limits<std::size_t>::max()
                : pending_bytes + message.text.size();
        pending.push_back(std::move(message.text));
        // With the defaults, eight full blocks of 4096 ASCII bytes reach the 32768 byte limit;
        // smaller blocks go out at twelve chunks.
        if (pending.size() >= batching.chunks || pending_bytes >= batching.bytes) {
          flush_terminal_output(session_id, pending);
          pending_bytes = 0;
        }
        break;
      case OutputChannel::Received::kQuiet:
        if (!pending.empty()) {
          flush_terminal_output(session_id, pending);
          pending_bytes = 0;
        }
        break;
      // Happens when the reader job could not be started; nothing is pending then.
      case OutputChannel::Received::kClosed:
        return;
    }
  }
}

}  // namespace qm::commands::terminal
