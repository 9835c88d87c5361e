#pragma once
// Keep-awake: while it is on, the computer neither sleeps nor blanks its
// display. The requirement belongs to one dedicated worker thread that takes
// it, reports, waits to be told to stop and gives it back; the one switch over
// it is set_prevent_sleep.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"
#include "platform/sleep_inhibitor.h"

namespace qm::utils {

// What the worker thread holds. Both calls happen on the worker thread only,
// so the requirement always belongs to the worker that took it.
class KeepAwakeBackend {
 public:
  virtual ~KeepAwakeBackend() = default;
  // Takes the requirement; the error text says why it could not.
  virtual Status hold() = 0;
  // Gives it back; called once after a successful hold().
  virtual void release() = 0;
};

using KeepAwakeBackendFactory = std::function<std::unique_ptr<KeepAwakeBackend>()>;

// The system's own: the login manager's sleep and idle inhibitor, or nothing
// where nothing can suspend the machine (see `signs`).
std::unique_ptr<KeepAwakeBackend> system_keep_awake_backend(platform::SleepManagerSigns signs = {});

// One slot holding at most one running worker; every call is serialised by
// the slot's lock, including the wait for a start report.
class PreventSleepSwitch {
 public:
  explicit PreventSleepSwitch(KeepAwakeBackendFactory backend,
                              std::chrono::milliseconds start_timeout = std::chrono::seconds(2));
  ~PreventSleepSwitch();

  Status set(bool enabled);
  bool is_on() const;

 private:
  struct Worker;
  Status start_locked();
  static Status stop_worker(std::unique_ptr<Worker> worker);

  KeepAwakeBackendFactory backend_;
  std::chrono::milliseconds start_timeout_;
  mutable std::mutex mutex_;
  std::unique_ptr<Worker> slot_;
};

// The process-wide switch (system backend); start-up, exit and the
// configuration save call it. Calling it with the current state changes nothing.
Status set_prevent_sleep(bool enabled);

}  // namespace qm::utils
