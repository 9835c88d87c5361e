#pragma once
// One gateway operation at a time within this process. A background start or
// restart, a stop and the refresh after a saved change each hold the lock for
// their whole run, so that none of them acts on a gateway that another one is
// bringing up or taking down. What must run under it takes the held lock as
// a parameter: only lock_gateway_operation() makes one.

#include <mutex>

#include "base/job.h"

namespace qm::commands::service {

class GatewayOperationLock {
 public:
  GatewayOperationLock(GatewayOperationLock&&) noexcept = default;
  GatewayOperationLock& operator=(GatewayOperationLock&&) = delete;
  GatewayOperationLock(const GatewayOperationLock&) = delete;

 private:
  friend GatewayOperationLock lock_gateway_operation();
  explicit GatewayOperationLock(std::unique_lock<std::mutex> held) : held_(std::move(held)) {}
  std::unique_lock<std::mutex> held_;
};

// Waits until no other gateway operation runs.
[[nodiscard]] GatewayOperationLock lock_gateway_operation();

// The page's background start or restart: one at a time, and a stop waits
// for the running one first.
JobSlot& gateway_start_slot();

}  // namespace qm::commands::service
