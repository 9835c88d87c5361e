#pragma once
// A held request to the system not to sleep and not to go idle (display off).
// The request lasts as long as the object; destroying it gives it back.

#include <string_view>

#include "base/result.h"

namespace qm::platform {

class SleepInhibitor {
 public:
  // Takes the request for `who` with the reason `why`; fails with the
  // system's own explanation when the request is refused.
  static Result<SleepInhibitor> acquire(std::string_view who, std::string_view why);

  SleepInhibitor(SleepInhibitor&& other) noexcept;
  SleepInhibitor& operator=(SleepInhibitor&& other) noexcept;
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;
  ~SleepInhibitor();

 private:
  SleepInhibitor(int holder_pid, int hold_fd) : pid_(holder_pid), hold_fd_(hold_fd) {}
  void release();

  int pid_ = -1;
  int hold_fd_ = -1;
};

}  // namespace qm::platform
