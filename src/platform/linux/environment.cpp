/*
 * Reads the process environment and works out the home and temporary folders. The block of name
 * and value pairs is a copy taken from environ, so changing it leaves the process's own
 * environment alone. Both folder lookups treat an empty variable like an unset one before they
 * fall back, the home folder to the account database and the temporary folder to /tmp.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace qm::platform {

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

EnvBlock current_environment() {
  EnvBlock block;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    // The first equals sign splits the entry, so "A=b=c" becomes "A" and "b=c"; entries with no
    // sign or no name are skipped.
    if (equals == std::string_view::npos || equals == 0) continue;
    block.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return block;
}

void set_in_env_block(EnvBlock& block, std::string_view name, std::string_view value) {
  for (auto& [key, current] : block) {
    if (key == name) {
      current = std::string(value);
      return;
    }
  }
  block.emplace_back(std::string(name), std::string(value));
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  return account_home_dir();
}

std::optional<std::filesystem::path> account_home_dir() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty()) return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

}  // namespace qm::platform
