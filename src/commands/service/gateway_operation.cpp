#include "commands/service/gateway_operation.h"

namespace qm::commands::service {

std::unique_lock<std::mutex> lock_gateway_operation() {
  static std::mutex operation;
  return std::unique_lock(operation);
}

}  // namespace qm::commands::service
