#pragma once
// A bounded queue between threads: senders hand items over, one receiver takes
// them with a quiet limit (so that it can flush a partial batch while nothing
// comes), and closing lets the receiver drain what is left before it ends.
// A full channel holds its sender until the receiver makes room: a receiver
// that falls behind slows the sender down instead of growing without limit.
// The capacity counts items, or what a cost function weighs them at (bytes).
//
//   Channel<std::string> lines(1024);
//   lines.send("[安装] 下载中");       // from any thread
//   lines.close();
//   std::string line;
//   while (lines.receive(line, quiet) != Channel<std::string>::Received::kClosed) …

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace qm {

template <typename T>
class Channel {
 public:
  // What one item counts against the capacity.
  using Cost = std::size_t (*)(const T&);

  explicit Channel(std::size_t capacity, Cost cost = nullptr)
      : capacity_(capacity > 0 ? capacity : 1), cost_(cost) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits while the item does not fit; an empty channel takes any item, so
  // that one heavier than the whole capacity still passes. False, the item
  // dropped, once the channel is closed.
  bool send(T item) {
    auto weight = cost_of(item);
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return held_ == 0 || held_ + weight <= capacity_ || closed_; });
      if (closed_) return false;
      items_.push_back(std::move(item));
      held_ += weight;
    }
    ready_.notify_one();
    return true;
  }

  // Later sends are dropped; what was sent before is still received.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

  enum class Received { kItem, kQuiet, kClosed };

  // The next item; else kClosed once the channel is closed and drained, else
  // kQuiet when none came within `quiet`.
  Received receive(T& item, std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, quiet, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return closed_ ? Received::kClosed : Received::kQuiet;
    item = std::move(items_.front());
    items_.pop_front();
    held_ -= cost_of(item);
    lock.unlock();
    room_.notify_all();
    return Received::kItem;
  }

  // What the items held now weigh together.
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  std::size_t cost_of(const T& item) const { return cost_ ? cost_(item) : 1; }

  const std::size_t capacity_;
  const Cost cost_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  std::size_t held_ = 0;
  bool closed_ = false;
};

}  // namespace qm
