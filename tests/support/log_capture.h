#pragma once
// Collects what one logger target writes while the capture lives, one
// "level<TAB>message" line per record.

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"

namespace qm::testing {

class LogCapture {
 public:
  explicit LogCapture(log::Target target)
      : logger_(log::get(target)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
    // One line per record: level, a tab, the message.
    sink_->set_pattern("%l\t%v");
    logger_.sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(logger_.sinks(), sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return text_.str(); }
  int count(std::string_view needle) const {
    std::string all = text();
    int n = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  spdlog::logger& logger_;
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace qm::testing
