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
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // Of a redirect that was not followed (HttpRequest::follow_redirects
  // false): the address its Location names, resolved against `url`.
  std::optional<std::string> location;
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

// Keeps the whole body of a small answer in memory, with its status.
class HttpBodyCollector : public HttpReceiver {
 public:
  // kSuccessOnly ends the transfer of an answer outside 200-299 with its
  // http_status_error_text; the status is kept either way.
  enum class Statuses { kAny, kSuccessOnly };
  // A body that would grow past `bytes` ends the transfer with `too_long`.
  struct Limit {
    std::size_t bytes;
    std::string too_long;
  };

  explicit HttpBodyCollector(Statuses taken, std::optional<Limit> limit = std::nullopt)
      : taken_(taken), limit_(std::move(limit)) {}

  Status on_head(const HttpResponseHead& head) override;
  Status on_data(std::string_view bytes) override;

  // 0 before the answer's head arrived.
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  Statuses taken_;
  std::optional<Limit> limit_;
  int status_ = 0;
  std::string body_;
};

// Where a request failed: the client could not be set up, the request got no
// response (address, connection, TLS, redirect refused), the body broke off,
// or the receiver refused what it was given.
enum class HttpFailure { kClient, kRequest, kBody, kReceiver };

// What lay beneath a failed request, as far as the client can tell: the time
// limit, the name lookup, the connection, or the TLS layer.
enum class HttpCause { kOther, kTimedOut, kNameResolution, kConnection, kSecureConnection };

struct HttpError {
  HttpFailure stage;
  std::string text;
  HttpCause cause = HttpCause::kOther;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// One request as the caller builds it. A header name or value holding a line
// break or NUL is refused before anything is sent (it could smuggle further
// header lines), and its value never appears in the error text.
struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  // A POST of these bytes when set, a GET otherwise.
  std::optional<std::string> body;
  // When false, a redirect is the response: the receiver gets its head (with
  // `location`) and body, and the caller decides whether and how to go on.
  bool follow_redirects = true;
};

// GETs `url` without extra headers, following redirects, and feeds the final
// response to `receiver`. Any status counts as a response; judging it is the
// receiver's task.
std::expected<void, HttpError> http_get(const std::string& url, const HttpLimits& limits,
                                        HttpReceiver& receiver);

// POSTs `body` to `url` as application/json, otherwise as http_get does (a
// redirect answered with 301, 302 or 303 is followed with a GET).
std::expected<void, HttpError> http_post_json(const std::string& url, std::string_view body,
                                              const HttpLimits& limits, HttpReceiver& receiver);

// Sends `request` with exactly its headers (the client adds no Content-Type of
// its own), otherwise as http_get does.
std::expected<void, HttpError> http_send(const HttpRequest& request, const HttpLimits& limits,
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

// The address with the query parameter `name` set to `value` (form-encoded)
// after any parameters it already has. The error is the parser's reason.
Result<std::string> url_with_query_parameter(std::string_view url, std::string_view name,
                                             std::string_view value);

// The address with every query parameter named `name` taken out (the query
// itself too when nothing else is left); an address that does not parse
// comes back unchanged.
std::string url_without_query_parameter(std::string_view url, std::string_view name);

// "scheme://host:port" of an absolute address, the port written even when it
// is the scheme's default, letters lowered; none when it does not parse.
std::optional<std::string> url_origin(std::string_view url);

// The host of an absolute address ("scheme://[user@]host[:port][/...]") as
// written; none when it has no scheme or no host, or the host holds a
// character no host has.
std::optional<std::string> url_host(std::string_view url);

// `reference` resolved against the absolute address `base` by the rules of
// relative references. The error is the parser's reason.
Result<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace qm::platform
