/*
 * Builds the parameters that answer a gateway's connect challenge and checks them the way the
 * receiving side would. The signed payload is put together again from the fields of the request,
 * so a value that was signed in one form and sent in another makes the verification fail. The
 * device in the request is also compared with the pairing store, which the same call writes under
 * the fixture's temporary home.
 */
#include "commands/gateway/connect_params.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/identity.h"
#include "commands/gateway/gateway_access_fixture.h"
#include "utils/crypto.h"

namespace qm::commands::gateway {
namespace {

using ConnectParams = test::GatewayAccessFixture;

// The payload the gateway rebuilds from the connect request to check the signature.
std::string payload_of(const Json& params, std::string_view token) {
  // Field order, separators and the comma-joined scopes are all part of the signed text, which
  // ends in "|tok-123|nonce-1" for the first test. The token is passed in and not read from the
  // parameters, because a request without a token has no auth entry.
  std::vector<std::string> scopes = params["scopes"];
  return fmt::format("v2|{}|{}|{}|{}|{}|{}|{}|{}", params["device"]["id"].get<std::string>(),
                     params["client"]["id"].get<std::string>(),
                     params["client"]["mode"].get<std::string>(), params["role"].get<std::string>(),
                     fmt::join(scopes, ","), params["device"]["signedAt"].get<std::int64_t>(),
                     token, params["device"]["nonce"].get<std::string>());
}

// Both texts must decode and the signature must have the 64 bytes of Ed25519 before it is
// verified; anything else counts as not verified instead of throwing on a failed decode.
bool signature_verifies(const Json& params, std::string_view token) {
  auto key = utils::base64url_decode(params["device"]["publicKey"].get<std::string>());
  auto signature = utils::base64url_decode(params["device"]["signature"].get<std::string>());
  return key && signature && signature->size() == 64 &&
         utils::ed25519_verify(*key, payload_of(params, token), *signature);
}

TEST_F(ConnectParams, the_answer_is_signed_by_the_paired_device) {
  // The blanks and the tab around both inputs must be gone from the sent fields and from the
  // signed text alike.
  auto params = build_gateway_connect_params(" tok-123 ", "\tnonce-1 ");
  ASSERT_TRUE(params.has_value()) << params.error();
  EXPECT_EQ((*params)["minProtocol"], 3);
  EXPECT_EQ((*params)["maxProtocol"], 4);
  EXPECT_EQ((*params)["client"], (Json{{"id", "openclaw-control-ui"},
                                       {"displayName", "Quenlow Manager"},
                                       {"version", identity::kVersion},
                                       {"platform", "linux"},
                                       {"deviceFamily", "desktop"},
                                       {"mode", "ui"}}));
  EXPECT_EQ((*params)["role"], "operator");
  EXPECT_EQ((*params)["caps"], Json::array({"tool-events"}));
  EXPECT_EQ((*params)["auth"], (Json{{"token", "tok-123"}}));
  EXPECT_EQ((*params)["locale"], "zh-CN");
  EXPECT_EQ((*params)["userAgent"], fmt::format("Quenlow/{}", identity::kVersion));
  EXPECT_EQ((*params)["device"]["nonce"], "nonce-1");
  EXPECT_TRUE(signature_verifies(*params, "tok-123"));
  // Without this counter-check a payload that ignored the token could go unnoticed.
  EXPECT_FALSE(signature_verifies(*params, "another"));

  // The device is the one of the identity file and of the pairing store, on the same platform.
  auto id = (*params)["device"]["id"].get<std::string>();
  // The id is not free text: it is the lower-case hex SHA-256 of the decoded key, so it is
  // computed again here from the key that was sent.
  auto raw = utils::base64url_decode((*params)["device"]["publicKey"].get<std::string>());
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(id, utils::hex_lower(utils::sha256(*raw)));
  // The store is keyed by device id, so a missing pairing shows up as fields that do not match.
  auto paired = test::read_json(paired_file())[id];
  EXPECT_EQ(paired["publicKey"], (*params)["device"]["publicKey"]);
  EXPECT_EQ(paired["platform"], (*params)["client"]["platform"]);
}

TEST_F(ConnectParams, an_empty_token_leaves_auth_out_and_the_payload_field_empty) {
  // Three blanks count as no token; the payload then has two separators side by side before the
  // nonce.
  for (const char* token : {"", "   "}) {
    auto params = build_gateway_connect_params(token, "n");
    ASSERT_TRUE(params.has_value()) << params.error();
    EXPECT_FALSE(params->contains("auth"));
    EXPECT_TRUE(signature_verifies(*params, ""));
  }
}

// The error does not undo the pairing: the store has been written by the time the nonce is
// refused, so a failed call still leaves a file behind.
TEST_F(ConnectParams, a_blank_nonce_fails_after_the_pairing_ran) {
  auto params = build_gateway_connect_params("tok", "  ");
  ASSERT_FALSE(params.has_value());
  EXPECT_EQ(params.error(), "Gateway connect challenge 缺少 nonce");
  EXPECT_TRUE(std::filesystem::exists(paired_file()));
}

}  // namespace
}  // namespace qm::commands::gateway
