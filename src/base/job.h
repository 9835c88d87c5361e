#pragma once
// Long work (a gateway start, an install, an update, a cron run) runs as a
// job: a thread of its own behind a handle that tells whether the work has
// finished, what it answered, and lets a caller wait for it. The work writes
// its progress lines through the sink it is given.
//
//   JobSlot slot;                          // one job of this kind at a time
//   auto started = slot.try_start([](const JobProgress& progress) -> Result<std::string> {
//     progress("[安装] 下载中");
//     return std::string("安装完成");
//   });
//   if (started && *started) (*started)->wait();

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm {

using JobProgress = std::function<void(std::string_view line)>;
using JobWork = std::function<Result<std::string>(const JobProgress& progress)>;

class JobHandle {
 public:
  bool finished() const;
  void wait() const;
  // False when the limit passed first.
  bool wait_for(std::chrono::milliseconds limit) const;
  // What the work answered; waits for it to finish first.
  Result<std::string> outcome() const;

 private:
  struct State;
  friend Result<JobHandle> start_job(JobWork work, JobProgress progress);
  explicit JobHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts the work on a thread of its own; its progress lines go to
// `progress` (dropped when none). The error is the system's reason when no
// thread could be started.
Result<JobHandle> start_job(JobWork work, JobProgress progress = {});

// Holds at most one running job: a second start while it runs is refused.
class JobSlot {
 public:
  // The handle of the started job; none when a job of the slot still runs.
  Result<std::optional<JobHandle>> try_start(JobWork work, JobProgress progress = {});
  // The running job, else the last one; none before the first start.
  std::optional<JobHandle> last() const;

 private:
  mutable std::mutex mutex_;
  std::optional<JobHandle> last_;
};

}  // namespace qm
