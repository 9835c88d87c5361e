#pragma once
// The front end's files, built into the executable and served to the window
// by path on the app origin.

#include <span>
#include <string_view>

namespace qm::app {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view bytes;
};

// The asset for a requested path: the path itself, then with ".html", then
// with "/index.html", and finally the page document "/index.html", so that
// every unknown path of the origin yields the page. Nothing when even the
// document is missing.
const Asset* find_asset(std::span<const Asset> assets, std::string_view request_path);

// The MIME type served for a path, by its extension.
std::string_view asset_mime_type(std::string_view path);

}  // namespace qm::app
