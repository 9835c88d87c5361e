/*
 * Finds the user's download folder in user-dirs.dirs, read line by line from the configuration
 * folder. Lines that are not a well-formed entry for it are skipped, and a missing home, file or
 * entry gives an empty result.
 */
#include "platform/download_folder.h"

#include <fstream>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";

std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The folder of one line `XDG_DOWNLOAD_DIR="$HOME/Downloads"`; none for any
// other line. Inside the quotes a backslash takes the next character as it is.
std::optional<fs::path> entry_of(std::string_view line, const fs::path& home) {
  line = without_leading_blanks(line);
  if (!line.starts_with(kKey)) return std::nullopt;
  line = without_leading_blanks(line.substr(kKey.size()));
  // Requiring the equals sign here also turns away longer keys that merely begin with the same
  // name.
  if (!line.starts_with('=')) return std::nullopt;
  line = without_leading_blanks(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      closed = true;
      break;
    }
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  // The variable name must end here: $HOME/Downloads is accepted, $HOMEWORK/x is not.
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    // Leading slashes are stripped because joining an absolute path would replace home instead of
    // extending it.
    auto rest = std::string_view(value).substr(kHome.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return rest.empty() ? home : home / rest;
  }
  // Relative entries are not allowed in the file.
  if (value.starts_with('/')) return fs::path(value);
  return std::nullopt;
}

fs::path config_folder(const fs::path& home) {
  if (auto chosen = env_var("XDG_CONFIG_HOME"); chosen && fs::path(*chosen).is_absolute())
    return *chosen;
  return home / ".config";
}

}  // namespace

std::optional<fs::path> user_download_folder() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  std::ifstream file(config_folder(*home) / "user-dirs.dirs");
  std::optional<fs::path> found;
  for (std::string line; std::getline(file, line);) {
    // The last valid entry wins; a malformed line after it does not clear it. A file that did not
    // open yields no lines at all.
    if (auto entry = entry_of(line, *home)) found = std::move(entry);
  }
  return found;
}

}  // namespace qm::platform
