#include "utils/shell/gateway_token.h"

#include <array>
#include <cstdlib>

#include <openssl/rand.h>

#include "base/json.h"
#include "base/json_pointer.h"
#include "base/locked_value.h"
#include "base/text.h"
#include "platform/bounded_read.h"
#include "platform/secure_random.h"
#include "utils/crypto.h"
#include "utils/shell/env_file.h"
#include "utils/shell/env_substitution.h"
#include "utils/shell/locations.h"

namespace qm::shell {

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

namespace {

LockedValue<GatewaySectionReader>& gateway_section_reader() {
  static LockedValue<GatewaySectionReader> reader;
  return reader;
}

std::optional<Json> read_gateway_section() {
  if (auto reader = gateway_section_reader().get()) return reader();
  // Every `openclaw` run asks: a file past the configuration's bound, or a
  // FIFO in its place, must cost it nothing.
  auto text = platform::read_file_within(openclaw_config_path(), kOpenclawConfigLimitBytes);
  if (!text || !*text) return std::nullopt;
  auto parsed = parse_json5(**text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

void set_gateway_section_reader(GatewaySectionReader reader) {
  gateway_section_reader().set(std::move(reader));
}

Result<std::optional<std::string>> resolved_gateway_token() {
  using Token = std::optional<std::string>;
  auto section = read_gateway_section();
  if (!section) return Token();
  const Json& document = *section;

  if (nonblank_text_at(document, "/gateway/auth/mode") != "token") return Token();
  if (auto token = nonblank_text_at(document, "/gateway/auth/token")) {
    auto value = QM_TRY(resolve_config_text(*token, "gateway.auth.token"));
    auto trimmed = trim(value);
    if (trimmed.empty()) return Token();
    return Token(std::string(trimmed));
  }
  auto from_env = get_env_file_value(env_file_path(), "OPENCLAW_GATEWAY_TOKEN");
  if (!from_env) return Token();
  auto token = std::string(trim(*from_env));
  if (token.empty()) return Token();
  return Token(std::move(token));
}

std::optional<std::string> gateway_token() {
  auto token = resolved_gateway_token();
  if (!token) return std::nullopt;
  return std::move(*token);
}

}  // namespace qm::shell
