/*
 * Builds the signed connect request in a fixed order: pairing is ensured, the nonce checked, the
 * device key loaded, the time read and the payload signed. The values that went into the signature
 * are then repeated in the JSON, so both must come from the same variables.
 */
#include "commands/gateway/connect_params.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/identity.h"
#include "base/text.h"
#include "commands/gateway/device_identity.h"
#include "commands/gateway/operator_access.h"

namespace qm::commands::gateway {
namespace {

// OpenClaw 2026.5 speaks protocol 3; later releases refuse a client that
// cannot speak 4. The connect frame itself is the same for both.
constexpr int kMinProtocol = 3;
constexpr int kMaxProtocol = 4;

std::string signed_payload(const DeviceIdentity& identity, std::int64_t signed_at,
                           std::string_view token, std::string_view nonce) {
  // Read from operator_scopes(), which also fills "scopes" in the request, so the signed list and
  // the sent one agree in content and order.
  std::vector<std::string> scopes;
  for (const auto& scope : operator_scopes()) scopes.push_back(scope.get<std::string>());
  // An empty token still keeps its place: the text then ends with signedAt, two bars and the
  // nonce.
  return fmt::format("v2|{}|{}|{}|{}|{}|{}|{}|{}", identity.device_id, kClientId, kClientMode,
                     kOperatorRole, fmt::join(scopes, ","), signed_at, token, nonce);
}

}  // namespace

Result<Json> build_gateway_connect_params(const std::string& gateway_token,
                                          const std::string& connect_nonce) {
  // Runs before the nonce check, so a call with a blank nonce has already done the pairing work
  // when it fails.
  QM_TRY(ensure_operator_device_pairing());
  auto token = std::string(trim(gateway_token));
  auto nonce = std::string(trim(connect_nonce));
  if (nonce.empty()) return fail("Gateway connect challenge 缺少 nonce");
  auto identity = QM_TRY(load_or_create_device_identity());
  // Read once: the same number is signed and sent as "signedAt".
  auto signed_at = QM_TRY(unix_time_ms());
  auto signature = QM_TRY(identity.key.sign(signed_payload(identity, signed_at, token, nonce)));

  const auto version = std::string(identity::kVersion);
  Json params = {
      {"minProtocol", kMinProtocol},
      {"maxProtocol", kMaxProtocol},
      {"client",
       {{"id", kClientId},
        {"displayName", "Quenlow Manager"},
        {"version", version},
        {"platform", kClientPlatform},
        {"deviceFamily", kDeviceFamily},
        {"mode", kClientMode}}},
      {"role", kOperatorRole},
      {"scopes", operator_scopes()},
      {"caps", Json::array({"tool-events"})},
      {"device",
       {{"id", identity.device_id},
        {"publicKey", identity.public_key},
        {"signature", utils::base64url_encode(signature)},
        {"signedAt", signed_at},
        {"nonce", nonce}}},
      {"locale", "zh-CN"},
      {"userAgent", "Quenlow/" + version},
  };
  if (!token.empty()) params["auth"] = {{"token", token}};
  return params;
}

}  // namespace qm::commands::gateway
