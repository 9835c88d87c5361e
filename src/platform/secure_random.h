#pragma once
// Random bytes straight from the operating system's generator, for tokens,
// keys and nonces.

#include <cstdint>
#include <span>

#include "base/result.h"

namespace qm::platform {

// Fills the whole buffer; fails with the system error text only where the
// system offers no generator at all.
Status fill_secure_random(std::span<std::uint8_t> buffer);

}  // namespace qm::platform
