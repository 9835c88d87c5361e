#include "platform/machine.h"

#include <sys/utsname.h>

namespace qm::platform {

std::string machine_architecture() {
  utsname names{};
  if (::uname(&names) != 0 || names.machine[0] == '\0') return "unknown";
  return names.machine;
}

}  // namespace qm::platform
