#pragma once
// Fetching a resource over HTTP or HTTPS. Only those two schemes are spoken,
// for the first request and for every redirect; server certificates are
// always verified against the system's certificate store; proxies come from
// the usual environment variables (http_proxy, https_proxy, all_proxy,
// no_proxy). The body is handed over piece by piece as it arrives, so a
// large download never sits in memory.
//
// Error texts name the address as a token of its own at their end
// ("... for url https://host/path"), with any user name and password taken
// out, so that a later masking of links can hide it whole.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

struct HttpLimits {
  std::chrono::milliseconds connect{20'000};
  // The whole request, body included.
  std::chrono::milliseconds total{1'800'000};
};

// The final response, after any redirects.
struct HttpResponseHead {
  int status = 0;
  // The announced length of the body; none when the server announced none.
  std::optional<std::uint64_t> content_length;
  // The address that answered, without user name and password.
  std::string url;
};

// Takes the response of one request. A failure of either call ends the
// transfer; its text is answered unchanged.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // Called once, before any body bytes.
  virtual Status on_head(const HttpResponseHead& head) = 0;
  virtual Status on_data(std::string_view bytes) = 0;
};

// Where a request failed: the client could not be set up, the request got no
// response (address, connection, TLS, redirect refused), the body broke off,
// or the receiver refused what it was given.
enum class HttpFailure { kClient, kRequest, kBody, kReceiver };

struct HttpError {
  HttpFailure stage;
  std::string text;
};

// GETs `url` without extra headers, following redirects, and feeds the final
// response to `receiver`. Any status counts as a response; judging it is the
// receiver's task.
std::expected<void, HttpError> http_get(const std::string& url, const HttpLimits& limits,
                                        HttpReceiver& receiver);

// "HTTP status client error (404 Not Found) for url http://host/path": the
// text of a 4xx or 5xx answer.
std::string http_status_error_text(const HttpResponseHead& head);

// The address with any "user:password@" removed from its authority; text
// that is not an address comes back unchanged.
std::string url_without_credentials(std::string_view url);

// `text` parsed as an absolute address of any scheme, in its normal text
// form. The error is the parser's reason.
Result<std::string> parse_absolute_url(std::string_view text);

// `reference` resolved against the absolute address `base` by the rules of
// relative references. The error is the parser's reason.
Result<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace qm::platform
