#pragma once
// A stand-in for the window `main` that records the events sent to it.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/events.h"
#include "base/json.h"

namespace qm::test {

class RecordingWindow : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  bool is_visible() const override { return visible_; }
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), Json::parse(payload_json)});
  }

  void set_visible(bool visible) { visible_ = visible; }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<Event> events_named(std::string_view name) const {
    std::vector<Event> named;
    for (auto& event : events())
      if (event.name == name) named.push_back(std::move(event));
    return named;
  }

  // Waits until `count` events arrived (at most 5 s, so a fault cannot hang).
  std::vector<Event> wait_for(std::size_t count) const {
    for (int i = 0; i < 100 && events().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return events();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::atomic<bool> visible_ = true;
};

// Installs a recording window for the lifetime of the object.
class ScopedRecordingWindow {
 public:
  ScopedRecordingWindow() : window_(std::make_shared<RecordingWindow>()) {
    set_event_sink(window_);
  }
  ~ScopedRecordingWindow() { set_event_sink(nullptr); }
  RecordingWindow& operator*() { return *window_; }
  RecordingWindow* operator->() { return window_.get(); }

 private:
  std::shared_ptr<RecordingWindow> window_;
};

}  // namespace qm::test
