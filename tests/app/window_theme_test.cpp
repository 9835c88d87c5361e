#include "app/window_theme.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::app {
namespace {

TEST(WindowTheme, window_opens_in_the_background_of_the_theme_the_page_last_told) {
  test::TempHome temp;
  const auto file = temp.home / ".local" / "share" / "quenlow-manager" / "window-theme";
  // Nothing stored yet: the page's own default, light.
  EXPECT_EQ(window_background(stored_window_theme(file)), "#f5f5f7");

  ASSERT_TRUE(store_window_theme(file, "dark").has_value());
  EXPECT_EQ(stored_window_theme(file), WindowTheme::kDark);
  EXPECT_EQ(window_background(stored_window_theme(file)), "#0a0a0b");

  // A name the page never sends changes nothing.
  EXPECT_FALSE(store_window_theme(file, "blue").has_value());
  EXPECT_EQ(stored_window_theme(file), WindowTheme::kDark);

  ASSERT_TRUE(store_window_theme(file, "light").has_value());
  EXPECT_EQ(window_background(stored_window_theme(file)), "#f5f5f7");

  temp.write(file, "garbage");
  EXPECT_EQ(stored_window_theme(file), WindowTheme::kLight);
}

// The window's colours are the document's, or the page would flash from one
// to the other as it loads.
TEST(WindowTheme, colours_are_the_page_documents_own) {
  auto html = test::read_text(std::filesystem::path(QUENLOW_SOURCE_DIR) / "web" / "index.html");
  for (auto theme : {WindowTheme::kLight, WindowTheme::kDark}) {
    auto rule = "background: " + std::string(window_background(theme)) + ";";
    EXPECT_NE(html.find(rule), std::string::npos) << rule;
  }
}

}  // namespace
}  // namespace qm::app
