#pragma once
// Where the back end's events go: the window `main` in the desktop shell, the
// standard output of the test host. The sink is installed by whichever of the
// two runs; until then there is none and events are dropped.

#include <memory>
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
};

void set_event_sink(std::shared_ptr<EventSink> sink);
std::shared_ptr<EventSink> event_sink();

// Sends `payload` (written like a command answer) to the sink, if there is one.
template <class T>
void emit_event(std::string_view event, const T& payload) {
  if (auto sink = event_sink()) sink->emit(event, answer_text(payload));
}

}  // namespace qm
