/*
 * Finds the built-in file for a requested path and names the MIME type to serve it with. The
 * lookup first brings the path to one form, then tries exact matches in a fixed order; the type
 * depends on the path's ending alone, never on the bytes.
 */
#include "app/assets.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace qm::app {
namespace {

// The pointer leads into the caller's span and is valid only as long as those assets are.
const Asset* find_exact(std::span<const Asset> assets, std::string_view path) {
  auto found = std::ranges::find(assets, path, &Asset::path);
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace

const Asset* find_asset(std::span<const Asset> assets, std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The root becomes empty so that the last candidate is "/index.html" and not "//index.html". A
  // request for "docs/" becomes "/docs" and tries "/docs", "/docs.html" and "/docs/index.html".
  if (path == "/") path.clear();
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const Asset* asset = find_exact(assets, candidate)) return asset;
  }
  return find_exact(assets, "/index.html");
}

std::string_view asset_mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  // The comparison is case-sensitive: "/a.js" is text/javascript, while "/a.JS" falls through to
  // the generic type.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace qm::app
