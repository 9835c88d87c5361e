#include "commands/service/client_version.h"

#include "app/identity.h"

namespace qm::commands::service {

Result<std::string> get_client_version() { return std::string(app::identity::kVersion); }

}  // namespace qm::commands::service
