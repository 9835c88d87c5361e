#pragma once
// build/quenlow-test-host driven line by line: requests go in one at a time
// and the test waits for their answers and for events as they come out (for
// calls that must not overlap, such as a terminal's create and its first write).
// Every wait has a limit, so a fault cannot hang the test.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"

namespace qm::test {

class HostSession {
 public:
  HostSession();
  ~HostSession();  // closes the input and waits for the host to end
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Sends one call and waits for its answer ({"id","ok","value"|"error"});
  // null when none came within `limit`.
  Json call(const std::string& command, const Json& args,
            std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Waits until `ready` holds for the events received so far (each
  // {"event","payload"}; asked under the session's lock, so it must not call
  // back); answers whether it did within `limit`.
  bool wait_for_events(const std::function<bool(const std::vector<Json>&)>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::vector<Json> events() const;
  pid_t pid() const { return pid_; }

 private:
  void read_lines();
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int next_id_ = 1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<Json> answers_;
  std::vector<Json> events_;
};

// The text of one `terminal:data` payload (its `data`, or its `chunks` joined).
std::string terminal_text(const Json& payload);

// The lines of every `event` (`service:log`, `installer:log`) so far, in order.
std::vector<std::string> log_lines(const std::vector<Json>& events, std::string_view event);

// The line in which the page's background start of the gateway logged its
// outcome (the start job's last line); none before it did.
std::optional<std::string> service_start_outcome(const std::vector<Json>& events);

}  // namespace qm::test
