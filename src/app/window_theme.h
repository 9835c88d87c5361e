#pragma once
// The page's light or dark theme as the window remembers it. The page keeps
// its choice in the web view's own storage, which the window cannot read
// before the page runs; the window keeps a copy of its own, so that a new
// window is painted in the page's background colour before the first paint
// and a dark user sees no light flash.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace qm::app {

enum class WindowTheme { kLight, kDark };

// The theme stored in `file`; light when there is none or it says anything
// but "dark" (the page's own default).
WindowTheme stored_window_theme(const std::filesystem::path& file);

// Stores the page's theme by its name, "light" or "dark"; any other name is
// refused and the file left as it is.
Status store_window_theme(const std::filesystem::path& file, std::string_view name);

// The page's background in the theme ("#rrggbb"), as its document paints it.
std::string_view window_background(WindowTheme theme);

}  // namespace qm::app
