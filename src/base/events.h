#pragma once
// Where the back end's events go: the window `main` in the desktop shell, the
// standard output of the test host. The sink is installed by whichever of the
// two runs; until then there is none and events are dropped.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qm {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Whether the window is shown; events for a hidden window may be dropped.
  virtual bool is_visible() const = 0;
  // Sends one event; `payload_json` is the payload's JSON text. Callable from
  // any thread; events reach the page in the order they were sent.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Waits while more than `bytes` of the payloads sent have not yet been
  // taken by the page, so that a sender that can wait (a terminal's output)
  // goes no faster than the page. A sink that hands events on at once, or a
  // hidden window, does not wait.
  virtual void wait_for_room(std::size_t bytes) { (void)bytes; }
};

// The payload bytes a sink holds between emit and the page taking them, for
// the sink's wait_for_room.
class EventBacklog {
 public:
  void add(std::size_t bytes);
  void release(std::size_t bytes);
  std::size_t held() const;
  // Waits while more than `bytes` are held; `give_up` is asked now and then
  // (and the wait ends when it answers true).
  void wait_for_room(std::size_t bytes, const std::function<bool()>& give_up);

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::size_t held_ = 0;
};

void set_event_sink(std::shared_ptr<EventSink> sink);
std::shared_ptr<EventSink> event_sink();

// Sends `payload` (written like a command answer) to the sink, if there is one.
template <class T>
void emit_event(std::string_view event, const T& payload) {
  if (auto sink = event_sink()) sink->emit(event, answer_text(payload));
}

}  // namespace qm
