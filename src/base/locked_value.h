#pragma once
// A process-wide value that any thread may read or replace: installed hooks,
// timings, a launcher that tests swap. Readers get a copy.

#include <mutex>
#include <utility>

namespace qm {

template <class T>
class LockedValue {
 public:
  LockedValue() = default;
  explicit LockedValue(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Changes the value in place under the lock.
  template <class Edit>
  void edit(Edit&& change) {
    std::lock_guard lock(mutex_);
    std::forward<Edit>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace qm
