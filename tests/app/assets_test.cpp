/*
 * Checks which asset answers a request path and which MIME type goes with an extension. The
 * lookups run over a small table declared in the test, so the results do not depend on the page's
 * real files.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

namespace qm::app {
namespace {

TEST(Assets, lookup_tries_the_path_then_html_then_index_then_the_document) {
  const Asset assets[] = {
      {"/index.html", "document"},
      {"/assets/index-1a2b.js", "script"},
      {"/about.html", "about"},
      {"/docs/index.html", "docs"},
  };
  struct Case {
    std::string_view request;
    std::string_view bytes;
  };
  // "/docs" matches neither an entry nor "/docs.html", so "/docs/index.html" answers it. Matching
  // is exact and case-sensitive: the ".map" and "/ASSETS" requests end at the document.
  const Case cases[] = {
      {"/", "document"},
      {"", "document"},
      {"/index.html", "document"},
      {"/assets/index-1a2b.js", "script"},
      {"/about", "about"},
      {"/docs", "docs"},
      {"/docs/", "docs"},
      {"/missing/page", "document"},
      {"/assets/index-1a2b.js.map", "document"},
      {"/ASSETS/index-1a2b.js", "document"},
  };
  for (const auto& c : cases) {
    const Asset* asset = find_asset(assets, c.request);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->bytes, c.bytes) << c.request;
  }
  // Without the first entry there is no document to fall back on, so a miss gives null.
  EXPECT_EQ(find_asset(std::span<const Asset>(assets).subspan(1), "/nope"), nullptr);
}

TEST(Assets, mime_type_follows_the_extension) {
  EXPECT_EQ(asset_mime_type("/index.html"), "text/html");
  EXPECT_EQ(asset_mime_type("/assets/index-1a2b.js"), "text/javascript");
  EXPECT_EQ(asset_mime_type("/assets/index.css"), "text/css");
  EXPECT_EQ(asset_mime_type("/logo.png"), "image/png");
  EXPECT_EQ(asset_mime_type("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace qm::app
