/*
 * Runs work on a detached thread and publishes its result through a state block shared with the
 * handles. The thread stores the outcome once and wakes the waiters; handles only read it. A slot
 * keeps the latest handle and consults it before starting another job.
 */
#include "base/job.h"

#include <condition_variable>
#include <system_error>
#include <thread>

namespace qm {

// Owned jointly by the thread and the handles, so dropping every handle neither stops the work nor
// frees this early.
struct JobHandle::State {
  mutable std::mutex mutex;
  mutable std::condition_variable done;
  std::optional<Result<std::string>> outcome;
};

bool JobHandle::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcome.has_value();
}

void JobHandle::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [&] { return state_->outcome.has_value(); });
}

bool JobHandle::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->done.wait_for(lock, limit, [&] { return state_->outcome.has_value(); });
}

Result<std::string> JobHandle::outcome() const {
  wait();
  // Locking again after the wait is sound because an outcome, once set, is never cleared.
  std::lock_guard lock(state_->mutex);
  return *state_->outcome;
}

Result<JobHandle> start_job(JobWork work, JobProgress progress) {
  auto state = std::make_shared<JobHandle::State>();
  try {
    std::thread([state, work = std::move(work), progress = std::move(progress)] {
      JobProgress sink = progress ? progress : [](std::string_view) {};
      Result<std::string> outcome;
      try {
        // Runs without the mutex held, so finished() answers at once meanwhile.
        outcome = work(sink);
      } catch (const std::exception& error) {
        // Work returns its errors as values; this only keeps a fault from
        // leaving the job unfinished for ever.
        outcome = fail("后台任务异常结束: {}", error.what());
      }
      std::lock_guard lock(state->mutex);
      state->outcome = std::move(outcome);
      state->done.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    // Worded as the platform layer words a system error.
    return fail("{} (os error {})", error.code().message(), error.code().value());
  }
  return JobHandle(std::move(state));
}

Result<std::optional<JobHandle>> JobSlot::try_start(JobWork work, JobProgress progress) {
  // Held across check and start, so two simultaneous callers cannot both find the slot free.
  std::lock_guard lock(mutex_);
  if (last_ && !last_->finished()) return std::optional<JobHandle>{};
  auto started = QM_TRY(start_job(std::move(work), std::move(progress)));
  last_ = started;
  return std::optional<JobHandle>(std::move(started));
}

std::optional<JobHandle> JobSlot::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace qm
