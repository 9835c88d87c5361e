/*
 * Keeps the machine awake while a switch is on, by means of a worker thread that takes the
 * request, waits for a stop signal and gives the request back. Turning on starts the worker and
 * waits, up to a time limit, for its one start report; turning off signals it and joins it. The
 * switch's mutex is held through both, so changes run one after another and a state query waits
 * for a change in progress. Reports, stop signal and end flags live in shared objects owned by
 * both sides.
 */
#include "utils/prevent_sleep.h"

#include <atomic>
#include <condition_variable>

#include "base/log.h"
#include "platform/sleep_inhibitor.h"

namespace qm::utils {
namespace {

spdlog::logger& logger() {
  return log::get(log::kPreventSleep);
}

constexpr std::string_view kHoldFailed = "调用 SetThreadExecutionState 失败";
constexpr std::string_view kStartWaitFailed = "等待防睡眠线程初始化失败: ";
constexpr std::string_view kStopWaitFailed = "等待防睡眠线程退出失败";

// The worker's one start report. Dropping the sender without a report closes
// the channel, which the waiting side tells apart from a time-out.
class StartReport {
 public:
  void send(Status report) {
    std::lock_guard lock(mutex_);
    // The first report wins; a later one would be ignored.
    if (!report_) report_ = std::move(report);
    ready_.notify_all();
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  Status wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a report sent before the wait began, and spurious wake-ups.
    if (!ready_.wait_until(lock, deadline, [&] { return report_ || closed_; }))
      return fail("{}{}", kStartWaitFailed, "timed out waiting on channel");
    // The report is tested before `closed_`: a worker whose hold failed reports and then closes at
    // once, so both may be set by the time the waiter wakes.
    if (!report_)
      return fail("{}{}", kStartWaitFailed, "channel is empty and sending half is closed");
    return *report_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Status> report_;
  bool closed_ = false;
};

// Messages without content; closing the channel stops the worker as a message does.
class StopChannel {
 public:
  void send_or_close() {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a stop sent before the worker reaches wait() is not lost.
    stopped_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// Atomic because is_on and set read `ended` while the worker may still be running.
struct WorkerState {
  std::atomic<bool> ended = false;
  std::atomic<bool> panicked = false;
};

void prevent_sleep_worker(std::unique_ptr<KeepAwakeBackend> backend,
                          std::shared_ptr<StartReport> report, std::shared_ptr<StopChannel> stop,
                          std::shared_ptr<WorkerState> state) {
  // The report's sending half closes whenever this thread ends, even by an
  // exception before it reported.
  struct CloseOnExit {
    std::shared_ptr<StartReport> report;
    ~CloseOnExit() { report->close_sender(); }
  } close_on_exit{report};
  try {
    Status held = backend->hold();
    if (!held) logger().warn("保持唤醒抑制器获取失败: {}", held.error());
    // Reported before waiting for the stop, since the starter is blocked until this arrives. After
    // a failed hold there is nothing to release and the thread simply ends.
    report->send(held ? ok() : fail("{}: {}", kHoldFailed, held.error()));
    if (held) {
      stop->wait();
      backend->release();
    }
  } catch (const std::exception& error) {
    logger().error("防睡眠线程异常结束: {}", error.what());
    // An exception must not leave the thread function, which would terminate the process. It is
    // recorded here and turned into an error by stop_worker.
    state->panicked = true;
  } catch (...) {
    state->panicked = true;
  }
  state->ended = true;
}

}  // namespace

struct PreventSleepSwitch::Worker {
  std::shared_ptr<StopChannel> stop;
  std::shared_ptr<WorkerState> state;
  std::thread thread;
};

PreventSleepSwitch::PreventSleepSwitch(KeepAwakeBackendFactory backend,
                                       std::chrono::milliseconds start_timeout)
    : backend_(std::move(backend)), start_timeout_(start_timeout) {}

PreventSleepSwitch::~PreventSleepSwitch() {
  std::lock_guard lock(mutex_);
  // A joinable std::thread must not be destroyed, so a running worker is stopped and joined first;
  // its error has nowhere to go.
  if (slot_) (void)stop_worker(std::move(slot_));
}

bool PreventSleepSwitch::is_on() const {
  std::lock_guard lock(mutex_);
  return slot_ && !slot_->state->ended;
}

Status PreventSleepSwitch::stop_worker(std::unique_ptr<Worker> worker) {
  // The signal has to come before the join, or the join would wait forever. `panicked` is read
  // after it, when the worker can no longer change it.
  worker->stop->send_or_close();
  if (worker->thread.joinable()) worker->thread.join();
  if (worker->state->panicked) return fail(std::string(kStopWaitFailed));
  return ok();
}

// The caller holds `mutex_` and has left `slot_` empty. The backend is made on the caller's
// thread, but its hold and release both run on the worker.
Status PreventSleepSwitch::start_locked() {
  auto report = std::make_shared<StartReport>();
  auto worker = std::make_unique<Worker>();
  worker->stop = std::make_shared<StopChannel>();
  worker->state = std::make_shared<WorkerState>();
  worker->thread =
      std::thread(prevent_sleep_worker, backend_(), report, worker->stop, worker->state);
  // The limit covers only the wait for the report; after a time-out, the join still waits for a
  // hold in progress to return.
  Status started = report->wait_until(std::chrono::steady_clock::now() + start_timeout_);
  if (!started) {
    // A worker that succeeds late finds the channel closed, gives the
    // requirement back and ends, so the join below returns.
    worker->stop->send_or_close();
    worker->thread.join();
    return started;
  }
  slot_ = std::move(worker);
  logger().info("已启用防睡眠");
  return ok();
}

Status PreventSleepSwitch::set(bool enabled) {
  std::lock_guard lock(mutex_);
  if (enabled) {
    // Turning on twice keeps the running worker and takes no second request.
    if (slot_ && !slot_->state->ended) return ok();
    // A worker that ended on its own is replaced; its stop error does not matter.
    if (slot_) (void)stop_worker(std::move(slot_));
    return start_locked();
  }
  if (!slot_) return ok();
  // The worker has left `slot_` even when this fails, so the switch counts as off and a repeated
  // call to turn it off succeeds.
  QM_TRY_STATUS(stop_worker(std::move(slot_)));
  logger().info("已关闭防睡眠");
  return ok();
}

namespace {

class SystemKeepAwake : public KeepAwakeBackend {
 public:
  explicit SystemKeepAwake(platform::SleepManagerSigns signs) : signs_(std::move(signs)) {}

  Status hold() override {
    // Where nothing can suspend the machine, it stays awake on its own.
    if (auto cause = platform::why_nothing_can_suspend(signs_)) {
      logger().warn("系统中没有能让电脑睡眠的服务，防睡眠无需抑制: {}", *cause);
      // Success without an inhibitor: the switch still counts as on, and release() then resets an
      // empty optional, which does nothing.
      return ok();
    }
    inhibitor_ = QM_TRY(platform::SleepInhibitor::acquire("Quenlow", "防睡眠已启用"));
    return ok();
  }
  void release() override { inhibitor_.reset(); }

 private:
  platform::SleepManagerSigns signs_;
  std::optional<platform::SleepInhibitor> inhibitor_;
};

}  // namespace

std::unique_ptr<KeepAwakeBackend> system_keep_awake_backend(platform::SleepManagerSigns signs) {
  return std::make_unique<SystemKeepAwake>(std::move(signs));
}

Status set_prevent_sleep(bool enabled) {
  // One switch for the whole process, made on the first call. The factory runs again for each
  // start, so every worker gets a backend of its own.
  static PreventSleepSwitch process_switch([] { return system_keep_awake_backend(); });
  return process_switch.set(enabled);
}

}  // namespace qm::utils
