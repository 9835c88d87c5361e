/*
 * Sends the check's request and follows redirects by hand, one http_send per hop, until a final
 * response, a failure or the time limit ends the loop. Each hop gets a fresh receiver, which notes
 * when the head came and gathers the body; redirected_request then decides whether there is a next
 * hop and what it may carry. The hops share one start time, so slow redirects eat into what is
 * left for later ones.
 */
#include "commands/providers/connection_check_exchange.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text.h"

namespace qm::commands::providers {
namespace {

using Clock = std::chrono::steady_clock;

// Headers that carry a credential, in any of the forms providers use.
constexpr std::array<std::string_view, 7> kCredentialHeaders{
    "authorization", "proxy-authorization", "x-api-key", "x-goog-api-key", "api-key",
    "cookie",        "x-auth-token"};

bool is_credential_header(std::string_view name) {
  return std::ranges::any_of(kCredentialHeaders,
                             [&](auto known) { return equals_ignore_ascii_case(name, known); });
}

// Keeps the head of each hop and the body of the final one, up to a limit.
class ExchangeReceiver : public platform::HttpReceiver {
 public:
  explicit ExchangeReceiver(std::size_t limit) : limit_(limit) {}

  Status on_head(const platform::HttpResponseHead& head) override {
    // That this time is set tells send_exchange that a response began; it also marks the end of
    // the measured latency.
    head_at_ = Clock::now();
    status_ = head.status;
    location_ = head.location;
    return ok();
  }

  Status on_data(std::string_view bytes) override {
    // The chunk that would cross the limit is refused whole: with a limit of 10 and 8 bytes held,
    // 2 more fit and 3 do not.
    if (body_.size() + bytes.size() > limit_) return fail("reply body too large");
    body_.append(bytes);
    return ok();
  }

  std::optional<Clock::time_point> head_at() const { return head_at_; }
  int status() const { return status_; }
  const std::optional<std::string>& location() const { return location_; }
  const std::string& body() const { return body_; }

 private:
  std::size_t limit_;
  std::optional<Clock::time_point> head_at_;
  int status_ = 0;
  std::optional<std::string> location_;
  std::string body_;
};

}  // namespace

std::optional<platform::HttpRequest> redirected_request(const platform::HttpRequest& previous,
                                                        int status, const std::string& location) {
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
    return std::nullopt;
  platform::HttpRequest next = previous;
  next.url = location;
  // A 302 after a POST loses the body and the headers that describe it; a 307 or 308 repeats the
  // request with its body.
  if (status == 303 || ((status == 301 || status == 302) && previous.body)) {
    next.body.reset();
    std::erase_if(next.headers, [](const platform::HttpHeader& header) {
      return equals_ignore_ascii_case(header.name, "content-type") ||
             equals_ignore_ascii_case(header.name, "content-length");
    });
  }
  // An origin that cannot be worked out counts as a different one, so in doubt the credentials
  // stay behind.
  auto from = platform::url_origin(previous.url);
  auto to = platform::url_origin(location);
  if (!from || !to || *from != *to) {
    std::erase_if(next.headers, [](const platform::HttpHeader& header) {
      return is_credential_header(header.name);
    });
    next.url = platform::url_without_query_parameter(location, "key");
  }
  return next;
}

ExchangeOutcome send_exchange(platform::HttpRequest request, const ExchangeLimits& limits) {
  const auto start = Clock::now();
  request.follow_redirects = false;
  for (int hop = 0;; ++hop) {
    // With 18000 ms in total and 5000 spent on earlier hops, the next hop gets 13000, both for
    // connecting and as a whole.
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    auto left = limits.total - spent;
    if (left <= std::chrono::milliseconds::zero())
      return {ExchangeFailure{
                  fmt::format("Operation timed out after {} milliseconds for url {}", spent.count(),
                              platform::url_without_credentials(request.url)),
                  platform::HttpCause::kTimedOut},
              Clock::now() - start};
    ExchangeReceiver receiver(limits.body_bytes);
    auto sent = platform::http_send(request, {.connect = left, .total = left}, receiver);
    // Tested before the missing head, which would otherwise report a setup failure as a failed
    // request.
    if (!sent && sent.error().stage == platform::HttpFailure::kClient)
      return {ExchangeClientError{sent.error().text}, {}};
    // The head decides here, not `sent`: once a head has come, a broken body still leaves a status
    // to report.
    if (!receiver.head_at()) {
      auto error =
          sent ? platform::HttpError{platform::HttpFailure::kRequest, "no response"} : sent.error();
      return {ExchangeFailure{std::move(error.text), error.cause}, Clock::now() - start};
    }
    auto elapsed = *receiver.head_at() - start;
    if (receiver.location()) {
      // A redirect status without a location, or a location with a status that is not followed,
      // falls through and becomes the final reply.
      if (auto next = redirected_request(request, receiver.status(), *receiver.location())) {
        // With `redirects` at 5, hops 0 to 4 may redirect; a redirect answered to hop 5, the sixth
        // request, is a failure.
        if (hop >= limits.redirects)
          return {ExchangeFailure{fmt::format("error following redirect: too many redirects for "
                                              "url {}",
                                              platform::url_without_credentials(request.url))},
                  elapsed};
        request = std::move(*next);
        continue;
      }
    }
    // A body that broke off, ran over its limit or timed out counts as unreadable.
    return {ExchangeReply{receiver.status(), sent ? utf8_lossy(receiver.body()) : std::string()},
            elapsed};
  }
}

}  // namespace qm::commands::providers
