#pragma once
// One gateway operation at a time within this process. A background start or
// restart, a stop and the refresh after a saved change each hold the lock for
// their whole run, so that none of them acts on a gateway that another one is
// bringing up or taking down.

#include <mutex>

namespace qm::commands::service {

// Waits until no other gateway operation runs.
[[nodiscard]] std::unique_lock<std::mutex> lock_gateway_operation();

}  // namespace qm::commands::service
