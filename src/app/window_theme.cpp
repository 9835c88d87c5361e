#include "app/window_theme.h"

#include <cstddef>

#include "base/text.h"
#include "platform/bounded_read.h"
#include "platform/files.h"

namespace qm::app {

WindowTheme stored_window_theme(const std::filesystem::path& file) {
  // "light" or "dark" in a file of the manager's own: nothing longer is read.
  constexpr std::size_t kThemeLimitBytes = 64;
  auto text = platform::read_file_up_to(file, kThemeLimitBytes, platform::LinkAtName::kRefuse);
  return text && trim(*text) == "dark" ? WindowTheme::kDark : WindowTheme::kLight;
}

Status store_window_theme(const std::filesystem::path& file, std::string_view name) {
  if (name != "light" && name != "dark") return fail("无效的主题: {}", name);
  return platform::write_file_creating_parent(file, std::string(name) + "\n",
                                              platform::FileSecrecy::kPlain);
}

std::string_view window_background(WindowTheme theme) {
  // The html background of web/index.html in each theme.
  return theme == WindowTheme::kDark ? "#0a0a0b" : "#f5f5f7";
}

}  // namespace qm::app
