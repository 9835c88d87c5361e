#pragma once
// CONFIG_WRITE_LOCK: the one process-wide lock that serialises every
// read-modify-write of openclaw.json, manager-settings.json and the env file.
// A writer holds it from its load to the end of its save. It is not
// reentrant: the load, the plain write, the full save and the env-file
// functions never take it themselves; their callers do. A function that must
// run with it held takes the holder's guard as a parameter
// (`const ConfigWriteGuard& held`), so that a caller without the lock cannot
// call it. It is released before the gateway refresh (whose fallback start
// takes it again). A holder that failed does not block it: the guard releases
// it on every way out.

namespace qm::commands::config {

class ConfigWriteGuard {
 public:
  ConfigWriteGuard(ConfigWriteGuard&& other) noexcept;
  ConfigWriteGuard& operator=(ConfigWriteGuard&&) = delete;
  ConfigWriteGuard(const ConfigWriteGuard&) = delete;
  ~ConfigWriteGuard();

  // Unlocks before the guard goes out of scope.
  void unlock();

 private:
  friend ConfigWriteGuard lock_config_write();
  ConfigWriteGuard() = default;
  bool held_ = false;
};

// Takes the lock, waiting for its holder. Taking it twice on one thread is a
// programming error and ends the process with a message.
[[nodiscard]] ConfigWriteGuard lock_config_write();

// Whether the calling thread holds the lock: the load is called both with and
// without it, and takes it for its migration writes only when not held.
bool config_write_lock_held_here();

// How many threads wait for the lock right now (tests wait for a writer to
// queue behind a holder).
int config_write_lock_waiters();

}  // namespace qm::commands::config
