#include "base/events.h"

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

}  // namespace qm
