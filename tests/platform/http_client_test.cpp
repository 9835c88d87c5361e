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

}  // namespace
}  // namespace qm::platform
