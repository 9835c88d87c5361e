#include "commands/gateway/gateway_token.h"

#include <array>
#include <cstdlib>

#include <openssl/rand.h>

#include "platform/secure_random.h"
#include "utils/crypto.h"

namespace qm::commands::gateway {

std::string new_gateway_token() {
  std::array<std::uint8_t, 24> bytes{};
  if (!platform::fill_secure_random(bytes)) {
    // Only a system without any generator of its own gets here; OpenSSL's
    // generator is seeded from the system too.
    // A token that is not random would let anyone in: better no token at all.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  }
  return utils::hex_lower(bytes);
}

}  // namespace qm::commands::gateway
