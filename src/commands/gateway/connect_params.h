#pragma once
// The parameters of the page's `connect` request on the gateway socket,
// signed with the manager's device key.

#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::gateway {

// The command `build_gateway_connect_params`: first ensures operator access
// (its error is this command's error), then answers the connect parameters
// for the challenge's nonce. Both texts are trimmed; a blank nonce fails with
// "Gateway connect challenge 缺少 nonce". `auth` is left out for an empty
// token (the gateway refuses a null one); the signed payload is
// "v2|device|client|mode|role|scopes|signedAt|token|nonce".
Result<Json> build_gateway_connect_params(const std::string& gateway_token,
                                          const std::string& connect_nonce);

}  // namespace qm::commands::gateway
