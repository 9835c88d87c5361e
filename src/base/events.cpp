#include "base/events.h"

#include <mutex>

namespace qm {
namespace {
std::mutex sink_mutex;
std::shared_ptr<EventSink> installed_sink;
}  // namespace

void set_event_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(sink_mutex);
  installed_sink = std::move(sink);
}

std::shared_ptr<EventSink> event_sink() {
  std::lock_guard lock(sink_mutex);
  return installed_sink;
}

}  // namespace qm
