#pragma once
// Lines of a long operation on their way to the page: while an operation
// runs, a forwarder thread (a job) gathers the lines pushed from any thread
// and hands them on in batches, a full batch at once and a partial one after
// a quiet spell, so that a fast stream of lines does not become one event
// per line. One forwarder per kind of line at a time: a new start replaces
// the previous forwarder, which still delivers what it holds and then ends;
// a start in a job slot instead leaves a forwarder of the slot running.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/job.h"
#include "base/json.h"

namespace qm::commands {

// Payload of a log event (`service:log`, `installer:log`): one line alone in
// `line`, two or more in `lines`.
struct LogLinesPayload {
  std::optional<std::string> line;
  std::optional<std::vector<std::string>> lines;
};
QM_RECORD(LogLinesPayload, line, lines)

// "[%Y-%m-%d %H:%M:%S] text" in local time: a line as the page receives it.
std::string stamped_line(std::string_view text);

// Sends a batch as `event` to the window `main` when it exists and is shown,
// else drops it; the batch is empty afterwards.
void emit_log_lines(std::string_view event, std::vector<std::string>& batch);

class LineForwarder {
 public:
  // Delivers one non-empty batch, on the forwarder's thread; the batch is
  // cleared afterwards whatever the delivery did with it.
  using Deliver = std::function<void(std::vector<std::string>& batch)>;

  struct Batching {
    std::size_t size = 16;
    std::chrono::milliseconds quiet{180};
  };

  explicit LineForwarder(Deliver deliver);
  ~LineForwarder();
  LineForwarder(const LineForwarder&) = delete;
  LineForwarder& operator=(const LineForwarder&) = delete;

  // Starts a forwarder. Without a thread there is no forwarding this time;
  // pushed lines are then dropped.
  void start(Batching batching);

  // Starts a forwarder as the job of `slot`: its handle, or none while the
  // slot's job still runs (the running forwarder is then left alone). The
  // error is the system's reason when no thread could be started.
  Result<std::optional<JobHandle>> start_in(JobSlot& slot, Batching batching);

  // Ends forwarding; lines pushed before are still delivered. The stopped
  // forwarder's job finishes once it has delivered them (none when no
  // forwarder ran).
  std::optional<JobHandle> stop();

  // Hands a line to the running forwarder; dropped when none runs. Waits only
  // while the forwarder holds 4096 lines not yet delivered.
  void push(std::string line);

 private:
  using LineChannel = Channel<std::string>;
  static void forward(LineChannel& channel, const Deliver& deliver, Batching batching);
  JobWork work(std::shared_ptr<LineChannel> channel, Batching batching) const;
  void attach(std::shared_ptr<LineChannel> channel, JobHandle forwarder);

  Deliver deliver_;
  std::mutex mutex_;
  std::shared_ptr<LineChannel> channel_;
  std::optional<JobHandle> forwarder_;
};

}  // namespace qm::commands
