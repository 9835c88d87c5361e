#pragma once

#include <string>

namespace qm::commands::gateway {

// A new gateway token: 24 random bytes from the operating system's generator,
// written as 48 lower-case hexadecimal digits. Never fails.
std::string new_gateway_token();

}  // namespace qm::commands::gateway
