#pragma once
// One request of the AI connection check on the wire: sent with one time limit
// for the whole exchange, redirects followed here rather than by the HTTP
// client, so that a key never travels to a host it was not meant for.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "platform/http_client.h"

namespace qm::commands::providers {

struct ExchangeLimits {
  // The whole exchange, every redirect included.
  std::chrono::milliseconds total{18'000};
  int redirects = 5;
  // A reply body beyond this counts as unreadable.
  std::size_t body_bytes = 4 * 1024 * 1024;
};

// The final response: its status and its body as UTF-8 text (malformed
// sequences replaced); the body is empty when it could not be read whole.
struct ExchangeReply {
  int status = 0;
  std::string body;
};

// The request got no response: the client's description and what lay beneath.
struct ExchangeFailure {
  std::string description;
  platform::HttpCause cause = platform::HttpCause::kOther;
};

// The HTTP client could not be set up at all.
struct ExchangeClientError {
  std::string text;
};

struct ExchangeOutcome {
  std::variant<ExchangeReply, ExchangeFailure, ExchangeClientError> result;
  // From the start until the final response's head arrived or the send failed.
  std::chrono::steady_clock::duration elapsed{};
};

ExchangeOutcome send_exchange(platform::HttpRequest request, const ExchangeLimits& limits);

// The request to send after a redirect of `previous` with `status` to the
// absolute address `location`; none when the status is not one that is
// followed (301, 302, 303, 307, 308). 303, and 301 or 302 after a POST, go on
// as a GET without body; a change of scheme, host or port drops every
// credential header and the `key` query parameter.
std::optional<platform::HttpRequest> redirected_request(const platform::HttpRequest& previous,
                                                        int status, const std::string& location);

}  // namespace qm::commands::providers
