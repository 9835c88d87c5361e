#include "commands/service/client_version.h"

#include "base/identity.h"

namespace qm::commands::service {

Result<std::string> get_client_version() {
  return std::string(identity::kVersion);
}

}  // namespace qm::commands::service
