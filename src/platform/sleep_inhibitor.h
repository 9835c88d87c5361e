#pragma once
// A held request to the system not to sleep and not to go idle (display off).
// The request lasts as long as the object; destroying it gives it back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

// Where a sleep manager shows itself; tests point these elsewhere.
struct SleepManagerSigns {
  std::filesystem::path system_bus_socket = "/run/dbus/system_bus_socket";
  std::filesystem::path login_manager_seats = "/run/systemd/seats";
};

// Why nothing on this system can suspend it, so there is nothing to inhibit
// (containers, WSL, desktops without systemd): no system bus, no login
// manager, or no systemd-inhibit on PATH. None when something can.
std::optional<std::string> why_nothing_can_suspend(const SleepManagerSigns& signs = {});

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
