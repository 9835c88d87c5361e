#pragma once
// Facts about the machine the manager runs on.

#include <string>

namespace qm::platform {

// The processor architecture as the system names it ("x86_64", "aarch64");
// "unknown" when the system does not say.
std::string machine_architecture();

}  // namespace qm::platform
