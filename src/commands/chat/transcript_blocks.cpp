/*
 * Turns blocks of transcript lines into user and assistant messages, and makes such blocks from a
 * session's database events. Blocks come off one shared cursor strictly in index order, under a
 * mutex, while parsing touches only the caller's own buffers and needs no lock.
 */
#include "commands/chat/transcript_blocks.h"

namespace qm::commands::chat {

void add_turn_messages(std::string_view lines, std::vector<TurnMessage>& messages,
                       std::string& texts) {
  while (!lines.empty()) {
    auto feed = lines.find('\n');
    auto line = lines.substr(0, feed);
    // Relies on every line ending in "\n": without one, feed + 1 wraps to 0 and the loop never
    // advances.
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

void DatabaseBlocks::read_block_lines(std::uint64_t index, LineReader::Block& block,
                                      std::size_t padding) const {
  block.bytes.clear();
  block.lines = {};
  std::unique_lock lock(mutex_);
  // Once the events have ended, a later index gets an empty block marked last.
  turn_.wait(lock, [&] { return made_ == index || done_; });
  // What the block has said it reads: an ordinary block at its first event,
  // then each event that takes it past that.
  std::size_t announced = 0;
  std::string_view event;
  while (!done_ && block.bytes.size() < block_bytes_) {
    auto more = cursor_.next(event);
    if (!more) error_ = more.error();
    if (!more || !*more) {
      done_ = true;
      break;
    }
    auto size = block.bytes.size() + event.size() + 1;
    if (size > announced && block.before_read) {
      // With block_bytes_ 100, a first event of 29 bytes announces 100; one reaching 130 announces
      // 30 more.
      auto adding = std::max(size, block_bytes_) - announced;
      block.before_read(adding);
      announced += adding;
    }
    block.bytes += event;
    block.bytes += '\n';
  }
  block.last = done_;
  ++made_;
  lock.unlock();
  turn_.notify_all();
  auto size = block.bytes.size();
  // Resizing may move the bytes, so the view is taken afterwards.
  block.bytes.resize(size + padding);
  block.lines = std::string_view(block.bytes).substr(0, size);
}

}  // namespace qm::commands::chat
