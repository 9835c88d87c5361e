#include "platform/http_client.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qm::platform
