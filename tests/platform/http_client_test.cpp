#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "support/http_test_server.h"

namespace qm::platform {
namespace {

TEST(HttpClient, addresses_lose_user_and_password_and_other_text_stays) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://user:p%40ss@cdn.example/a/b.zip?x=1", "https://cdn.example/a/b.zip?x=1"},
      {"http://token@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://cdn.example/path@v2/x", "http://cdn.example/path@v2/x"},
      {"not a url @ all", "not a url @ all"},
  };
  for (const auto& [url, stripped] : cases) EXPECT_EQ(url_without_credentials(url), stripped);
}

TEST(HttpClient, relative_assets_resolve_against_the_base_folder) {
  EXPECT_EQ(resolve_url("https://cdn.example/userClient/prod/quenlow/", "linux-x64/node.zip"),
            "https://cdn.example/userClient/prod/quenlow/linux-x64/node.zip");
  EXPECT_EQ(resolve_url("http://lan/mirror/", "manifest.json"), "http://lan/mirror/manifest.json");
  EXPECT_TRUE(parse_absolute_url("ftp://mirror/base/").has_value());
  EXPECT_FALSE(parse_absolute_url("cdn.example/base/").has_value());
  EXPECT_FALSE(parse_absolute_url("/").has_value());
}

TEST(HttpClient, collected_body_may_fill_its_limit_and_a_byte_more_ends_the_transfer) {
  HttpBodyCollector collector(HttpBodyCollector::Statuses::kAny,
                              HttpBodyCollector::Limit{6, "too long"});
  ASSERT_TRUE(collector.on_head({.status = 500, .content_length = {}, .url = "http://h/"}));
  EXPECT_TRUE(collector.on_data("abc"));
  EXPECT_TRUE(collector.on_data("def"));
  EXPECT_EQ(collector.on_data("g"), fail("too long"));
  EXPECT_EQ(collector.status(), 500);
  EXPECT_EQ(collector.body(), "abcdef");
}

TEST(HttpClient, success_only_collection_refuses_other_statuses_with_their_text_and_keeps_them) {
  for (int status : {199, 200, 299, 300, 404}) {
    HttpBodyCollector collector(HttpBodyCollector::Statuses::kSuccessOnly);
    HttpResponseHead head{.status = status, .content_length = {}, .url = "http://h/m.json"};
    auto taken = collector.on_head(head);
    if (status >= 200 && status <= 299)
      EXPECT_TRUE(taken) << status;
    else
      EXPECT_EQ(taken, fail(http_status_error_text(head))) << status;
    EXPECT_EQ(collector.status(), status);
  }
}

TEST(HttpClient,
     sent_request_carries_exactly_its_headers_and_an_unfollowed_redirect_is_the_answer) {
  test::HttpTestServer server;
  server.redirect("/moved", "/elsewhere?x=1");
  struct Watch : HttpBodyCollector {
    using HttpBodyCollector::HttpBodyCollector;
    Status on_head(const HttpResponseHead& head) override {
      location = head.location;
      return HttpBodyCollector::on_head(head);
    }
    std::optional<std::string> location;
  } watch(HttpBodyCollector::Statuses::kAny);
  auto sent = http_send({.url = server.url("/moved"),
                         .headers = {{"accept", "text/event-stream"}, {"x-api-key", "k"}},
                         .body = R"({"a":1})",
                         .follow_redirects = false},
                        {}, watch);
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(watch.status(), 302);
  EXPECT_EQ(watch.location, server.url("/elsewhere?x=1"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_NE(requests[0].head.find("accept: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(requests[0].head.find("x-api-key: k\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].head.find("Content-Type"), std::string::npos);
}

TEST(HttpClient, header_with_a_line_break_is_refused_without_its_value) {
  HttpBodyCollector collector(HttpBodyCollector::Statuses::kAny);
  auto sent = http_send(
      {.url = "http://127.0.0.1:9/", .headers = {{"authorization", "Bearer sk-1\r\nX-Evil: 1"}}},
      {}, collector);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().stage, HttpFailure::kRequest);
  EXPECT_EQ(sent.error().text.find("sk-1"), std::string::npos) << sent.error().text;
  EXPECT_EQ(collector.status(), 0);
}

TEST(HttpClient, query_parameters_are_set_form_encoded_and_taken_out_by_name) {
  EXPECT_EQ(url_with_query_parameter("https://g.example/m:gen", "key", "a b&c=d"),
            "https://g.example/m:gen?key=a+b%26c%3dd");
  EXPECT_EQ(url_with_query_parameter("https://g.example/m?alt=sse", "key", "k"),
            "https://g.example/m?alt=sse&key=k");
  EXPECT_EQ(url_without_query_parameter("https://h/p?key=1&a=2&key=3", "key"), "https://h/p?a=2");
  EXPECT_EQ(url_without_query_parameter("https://h/p?key=1#top", "key"), "https://h/p#top");
  EXPECT_EQ(url_without_query_parameter("https://h/p?keys=1", "key"), "https://h/p?keys=1");
  EXPECT_EQ(url_origin("HTTPS://Api.Example/v1"), "https://api.example:443");
  EXPECT_EQ(url_origin("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
  EXPECT_EQ(url_origin("no url"), std::nullopt);
  EXPECT_EQ(url_host("https://api.example:8443/v1"), "api.example");
}

}  // namespace
}  // namespace qm::platform
