/*
 * Answers from a built-in constant, so the call has no failure path, and logs each query.
 */
#include "commands/service/client_version.h"

#include "base/identity.h"
#include "base/log.h"

namespace qm::commands::service {

Result<std::string> get_client_version() {
  log::get(log::kProcess).info("[进程检查] 客户端版本: {}", identity::kVersion);
  return std::string(identity::kVersion);
}

}  // namespace qm::commands::service
