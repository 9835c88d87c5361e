#include "commands/gateway/gateway_token.h"

#include <array>
#include <random>

#include <fmt/format.h>
#include <openssl/rand.h>

namespace qm::commands::gateway {

std::string new_gateway_token() {
  std::array<unsigned char, 24> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // OpenSSL's generator failed to seed; the system's own source serves instead.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  std::string token;
  token.reserve(bytes.size() * 2);
  for (auto byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

}  // namespace qm::commands::gateway
