#pragma once
// A transcript's user and assistant messages read a block at a time on helper
// threads and handed over in file order, from a transcript file or from a
// session's events in its database, within a bound on the bytes that the
// blocks read ahead hold.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/chat/session_database.h"
#include "commands/chat/session_files.h"
#include "commands/chat/transcript_line.h"
#include "platform/machine.h"

namespace qm::commands::chat {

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
                       std::string& texts);

// A session's events in the database as blocks of lines for
// read_block_messages: the query hands its rows over in order only, so the
// blocks are made in order, each by the helper that claimed it once the one
// before is made, while the helpers parse the blocks already made. One event
// is one line; a block takes events until it holds `block_bytes`.
class DatabaseBlocks {
 public:
  DatabaseBlocks(TranscriptCursor cursor, std::size_t block_bytes)
      : cursor_(std::move(cursor)), block_bytes_(block_bytes) {}

  std::size_t block_bytes() const { return block_bytes_; }

  void read_block_lines(std::uint64_t index, LineReader::Block& block, std::size_t padding) const;

  // The failure that ended the events early, if one did.
  const std::optional<std::string>& error() const { return error_; }

 private:
  mutable TranscriptCursor cursor_;
  std::size_t block_bytes_;
  mutable std::mutex mutex_;
  mutable std::condition_variable turn_;
  mutable std::uint64_t made_ = 0;
  mutable bool done_ = false;
  mutable std::optional<std::string> error_;
};

// Every user and assistant message of the transcript, in file order, handed
// to `take(message, text)`. Reading and checking every line is most of a
// page's time and the lines do not depend on one another, so helper threads
// each take the next block of the file, read its lines and parse them into a
// ring of slots, while this thread hands out the slots' messages in file
// order. A thread keeps its buffer and a slot its lists from block to block,
// and the texts are copied only here: a helper needs no new memory per line
// once its buffers have grown.
//
// A block grows to hold its last line or event whole, so blocks can be far
// larger than `blocks.block_bytes()`. The blocks read and not yet handed out
// hold at most `bytes_in_flight` together (counted as their sources read
// them, through LineReader::Block::before_read): a read that would pass it
// waits until earlier blocks are handed out, except the read of the next
// block to hand out, which never waits. A buffer that a large block grew is
// given back once the block is done. Answers the most bytes the blocks in
// flight held at once.
//
// `Blocks` gives `block_bytes()` and `read_block_lines(index, block,
// padding)` as LineReader does, safe to call from several threads at once.
template <class Blocks, class Take>
std::size_t read_block_messages(const Blocks& blocks, std::size_t bytes_in_flight, Take&& take) {
  constexpr unsigned kMaxHelpers = 8;
  const unsigned helpers = std::clamp(platform::usable_processors(), 1U, kMaxHelpers);
  // Ordinary blocks grow their buffers to about twice their size.
  const std::size_t kept_buffer_bytes = 4 * blocks.block_bytes() + kTranscriptLinePadding;
  auto give_back_if_large = [&](std::string& buffer) {
    if (buffer.capacity() > kept_buffer_bytes) std::string().swap(buffer);
  };
  struct Slot {
    std::vector<TurnMessage> messages;
    std::string texts;
    std::size_t charged = 0;  // the bytes its block counts against bytes_in_flight
    bool parsed = false;
    bool last = false;
  };
  std::vector<Slot> slots(2 * helpers);
  std::mutex mutex;
  std::condition_variable slot_free, slot_parsed, room;
  std::uint64_t claimed = 0, handed = 0;  // blocks so far, in file order
  std::size_t in_flight = 0, most_in_flight = 0;
  bool finished = false;

  // Counts a read of `bytes` into block `index` once the blocks in flight
  // leave room for it; the next block to hand out goes ahead regardless, so
  // the reading always moves on.
  auto reserve = [&](std::uint64_t index, std::size_t& charged, std::size_t bytes) {
    std::unique_lock lock(mutex);
    room.wait(lock,
              [&] { return finished || index == handed || in_flight + bytes <= bytes_in_flight; });
    in_flight += bytes;
    charged += bytes;
    most_in_flight = std::max(most_in_flight, in_flight);
  };

  auto help = [&] {
    LineReader::Block block;
    std::uint64_t index = 0;
    std::size_t charged = 0;
    block.before_read = [&](std::size_t bytes) { reserve(index, charged, bytes); };
    std::unique_lock lock(mutex);
    while (true) {
      slot_free.wait(lock, [&] { return finished || claimed - handed < slots.size(); });
      if (finished) return;
      index = claimed++;
      charged = 0;
      auto& slot = slots[index % slots.size()];
      lock.unlock();
      blocks.read_block_lines(index, block, kTranscriptLinePadding);
      add_turn_messages(block.lines, slot.messages, slot.texts);
      give_back_if_large(block.bytes);
      lock.lock();
      // From here the slot's texts stand for the block's bytes.
      slot.charged = charged;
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
    std::condition_variable& room;
    ~Finish() {
      {
        std::lock_guard lock(mutex);
        finished = true;
      }
      slot_free.notify_all();
      room.notify_all();
    }
  } finish{mutex, finished, slot_free, room};
  // The first block is read here: a transcript of one block, as most are,
  // needs no helpers.
  {
    LineReader::Block block;
    std::size_t charged = 0;
    block.before_read = [&](std::size_t bytes) { reserve(0, charged, bytes); };
    blocks.read_block_lines(0, block, kTranscriptLinePadding);
    add_turn_messages(block.lines, slots[0].messages, slots[0].texts);
    slots[0].charged = charged;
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
    give_back_if_large(slot.texts);
    bool last = slot.last;
    {
      std::lock_guard lock(mutex);
      slot.parsed = false;
      in_flight -= slot.charged;
      ++handed;
    }
    slot_free.notify_one();
    room.notify_all();
    if (last) break;
  }
  std::lock_guard lock(mutex);
  return most_in_flight;
}

}  // namespace qm::commands::chat
