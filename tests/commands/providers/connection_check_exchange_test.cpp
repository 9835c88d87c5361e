/*
 * Tests how a provider request is sent and how its redirects are followed without giving the key
 * to another origin. redirected_request is checked first on its own, as it turns one request, a
 * status and a target into the next request or nothing. send_exchange is then run against loopback
 * servers, whose recorded requests show what really arrived. Its outcome holds either a reply or a
 * failure, so the tests ask for the expected one before reading it.
 */
#include "commands/providers/connection_check_exchange.h"

#include <gtest/gtest.h>

#include "support/http_test_server.h"
#include "support/loopback_server.h"

namespace qm::commands::providers {
namespace {

using platform::HttpCause;
using platform::HttpRequest;

// Carries the same key in four different headers, next to two that are not secret, so one request
// covers the ways providers take a key. The client's own redirects are off because it must not
// follow one before the headers have been filtered.
HttpRequest keyed_post(std::string url) {
  return {.url = std::move(url),
          .headers = {{"content-type", "application/json"},
                      {"Authorization", "Bearer sk-1"},
                      {"x-api-key", "sk-1"},
                      {"x-goog-api-key", "sk-1"},
                      {"api-key", "sk-1"},
                      {"anthropic-version", "2023-06-01"}},
          .body = "{}",
          .follow_redirects = false};
}

std::vector<std::string> header_names(const HttpRequest& request) {
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.name);
  return names;
}

TEST(ConnectionCheckExchange, redirects_keep_credentials_only_within_one_origin) {
  auto from = keyed_post("https://api.example/v1/chat?key=sk-1");
  const std::vector<std::string> all{"content-type",   "Authorization", "x-api-key",
                                     "x-goog-api-key", "api-key",       "anthropic-version"};
  // Still the same origin: host names ignore case, and 443 is the default port of https. Headers,
  // body and the key in the query therefore stay.
  auto same = redirected_request(from, 307, "https://API.example:443/v2/chat?key=sk-1");
  ASSERT_TRUE(same);
  EXPECT_EQ(header_names(*same), all);
  EXPECT_EQ(same->url, "https://API.example:443/v2/chat?key=sk-1");
  EXPECT_EQ(same->body, "{}");

  // Each target differs from the first URL in one part of the origin: the host, the scheme, then
  // the port.
  for (std::string elsewhere :
       {"https://other.example/v1/chat?a=1&key=sk-1", "http://api.example/v1/chat?a=1&key=sk-1",
        "https://api.example:8443/v1/chat?a=1&key=sk-1"}) {
    auto next = redirected_request(from, 308, elsewhere);
    ASSERT_TRUE(next) << elsewhere;
    EXPECT_EQ(header_names(*next), (std::vector<std::string>{"content-type", "anthropic-version"}))
        << elsewhere;
    // The key can also travel in the query, so that parameter is cut out while a=1 stays.
    EXPECT_EQ(next->url.find("sk-1"), std::string::npos) << next->url;
    EXPECT_NE(next->url.find("a=1"), std::string::npos) << next->url;
  }
}

TEST(ConnectionCheckExchange, see_other_and_post_moved_go_on_as_get_and_other_statuses_end) {
  auto from = keyed_post("https://api.example/v1/chat");
  for (int status : {301, 302, 303}) {
    auto next = redirected_request(from, status, "https://api.example/v1/other");
    ASSERT_TRUE(next) << status;
    EXPECT_FALSE(next->body) << status;
    // Once the body is gone, content-type goes with it and Authorization moves to the front. The
    // other headers stay because the origin is the same.
    EXPECT_EQ(header_names(*next).front(), "Authorization") << status;
  }
  for (int status : {300, 304, 305, 200})
    EXPECT_FALSE(redirected_request(from, status, "https://api.example/x")) << status;
}

TEST(ConnectionCheckExchange, a_redirect_to_another_port_arrives_without_credentials) {
  // Two servers on one address differ in their port, which is enough to make them two origins.
  test::HttpTestServer first;
  test::HttpTestServer second;
  second.route("/v1/chat", {.status = 200, .body = "answered"});
  first.route("/v1/chat",
              {.status = 307, .headers = {{"Location", second.url("/v1/chat?key=sk-1&keep=1")}}});
  auto outcome = send_exchange(keyed_post(first.url("/v1/chat")), {});
  auto* reply = std::get_if<ExchangeReply>(&outcome.result);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "answered");
  auto arrived = second.requests();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].method, "POST");
  EXPECT_EQ(arrived[0].target, "/v1/chat?keep=1");
  EXPECT_EQ(arrived[0].body, "{}");
  EXPECT_EQ(arrived[0].head.find("sk-1"), std::string::npos) << arrived[0].head;
  EXPECT_NE(arrived[0].head.find("anthropic-version"), std::string::npos);
  // The first server did get the key, so its absence at the second comes from the redirect.
  EXPECT_NE(first.requests().at(0).head.find("x-api-key: sk-1"), std::string::npos);
}

TEST(ConnectionCheckExchange, five_redirects_are_followed_and_a_sixth_is_refused) {
  test::HttpTestServer server;
  // Chains /r0 to /r5 onto one another, with /r6 as the end. Starting at /r1 takes five redirects
  // and starting at /r0 takes six, which puts the two runs on either side of the limit. The
  // Location values are relative and have to be resolved against the current URL.
  for (int hop = 0; hop < 6; ++hop)
    server.route("/r" + std::to_string(hop),
                 {.status = 308, .headers = {{"Location", "/r" + std::to_string(hop + 1)}}});
  server.route("/r6", {.status = 200, .body = "end"});
  auto request = keyed_post(server.url("/r1"));
  auto five = send_exchange(request, {});
  ASSERT_TRUE(std::holds_alternative<ExchangeReply>(five.result));
  EXPECT_EQ(std::get<ExchangeReply>(five.result).body, "end");

  request.url = server.url("/r0");
  auto six = send_exchange(request, {});
  auto* failure = std::get_if<ExchangeFailure>(&six.result);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->description.find("too many redirects"), std::string::npos);
}

TEST(ConnectionCheckExchange,
     a_silent_provider_ends_at_the_time_limit_and_an_unknown_host_at_the_lookup) {
  test::LoopbackListener silent;
  ASSERT_TRUE(silent.ok());
  // The connection is accepted and held open without an answer, so only the total limit of 300 ms
  // can end the exchange.
  silent.serve(std::nullopt, /*hold=*/true);
  auto waited =
      send_exchange(keyed_post("http://127.0.0.1:" + std::to_string(silent.port()) + "/v1"),
                    {.total = std::chrono::milliseconds(300)});
  auto* timed_out = std::get_if<ExchangeFailure>(&waited.result);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->cause, HttpCause::kTimedOut) << timed_out->description;

  // The top-level name .invalid is reserved and never resolves.
  auto lookup = send_exchange(keyed_post("http://provider.quenlow-test.invalid/v1"), {});
  auto* unresolved = std::get_if<ExchangeFailure>(&lookup.result);
  ASSERT_TRUE(unresolved);
  EXPECT_EQ(unresolved->cause, HttpCause::kNameResolution) << unresolved->description;
}

TEST(ConnectionCheckExchange, a_body_over_its_limit_counts_as_unreadable_and_keeps_its_status) {
  test::HttpTestServer server;
  server.route("/big", {.status = 200, .body = std::string(2000, 'b')});
  auto outcome = send_exchange(keyed_post(server.url("/big")), {.body_bytes = 1000});
  auto* reply = std::get_if<ExchangeReply>(&outcome.result);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // The 2000 bytes are not cut to the 1000 allowed: the body is dropped as a whole, so that no
  // half document is parsed.
  EXPECT_EQ(reply->body, "");
}

}  // namespace
}  // namespace qm::commands::providers
