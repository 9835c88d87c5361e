#include "base/events.h"

#include <algorithm>
#include <chrono>

#include "base/locked_value.h"

namespace qm {
namespace {

LockedValue<std::shared_ptr<EventSink>>& installed_sink() {
  static LockedValue<std::shared_ptr<EventSink>> sink;
  return sink;
}

}  // namespace

void set_event_sink(std::shared_ptr<EventSink> sink) {
  installed_sink().set(std::move(sink));
}

std::shared_ptr<EventSink> event_sink() {
  return installed_sink().get();
}

void EventBacklog::add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ += bytes;
}

void EventBacklog::release(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= std::min(bytes, held_);
  }
  room_.notify_all();
}

std::size_t EventBacklog::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void EventBacklog::wait_for_room(std::size_t bytes, const std::function<bool()>& give_up) {
  // The page may go (hidden, reloaded) without taking what it held: the
  // question is asked again after this long.
  constexpr std::chrono::milliseconds kAskAgain{200};
  std::unique_lock lock(mutex_);
  while (held_ > bytes) {
    if (give_up && give_up()) return;
    room_.wait_for(lock, kAskAgain);
  }
}

}  // namespace qm
