/*
 * Wraps one process-wide mutex in a move-only guard, beside a per-thread flag that tells whether
 * the current thread is the holder.
 */
#include "commands/config/store/config_write_lock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace qm::commands::config {
namespace {

std::mutex& config_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

thread_local bool held_by_this_thread = false;
std::atomic<int> waiting = 0;

}  // namespace

// The source is left not held, so its destructor releases nothing.
ConfigWriteGuard::ConfigWriteGuard(ConfigWriteGuard&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

ConfigWriteGuard::~ConfigWriteGuard() {
  unlock();
}

void ConfigWriteGuard::unlock() {
  if (!held_) return;
  held_ = false;
  // The flag belongs to the calling thread, so a guard must be released on the thread that took
  // it.
  held_by_this_thread = false;
  config_write_mutex().unlock();
}

ConfigWriteGuard lock_config_write() {
  // Tested before locking, because relocking a std::mutex on its own thread is undefined
  // behaviour.
  if (held_by_this_thread) {
    std::fputs("CONFIG_WRITE_LOCK taken twice on one thread\n", stderr);
    std::abort();
  }
  ++waiting;
  config_write_mutex().lock();
  --waiting;
  held_by_this_thread = true;
  ConfigWriteGuard guard;
  guard.held_ = true;
  return guard;
}

bool config_write_lock_held_here() {
  return held_by_this_thread;
}

int config_write_lock_waiters() {
  return waiting;
}

}  // namespace qm::commands::config
