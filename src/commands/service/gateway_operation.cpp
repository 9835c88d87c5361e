/*
 * Function-local statics give the whole process one mutex and one start slot, each built on first
 * use.
 */
#include "commands/service/gateway_operation.h"

namespace qm::commands::service {

GatewayOperationLock lock_gateway_operation() {
  static std::mutex operation;
  return GatewayOperationLock(std::unique_lock(operation));
}

JobSlot& gateway_start_slot() {
  static JobSlot slot;
  return slot;
}

}  // namespace qm::commands::service
