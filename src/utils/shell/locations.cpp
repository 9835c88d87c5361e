/*
 * Derives its paths from two roots, the state folder and the user's home folder. The functions
 * build on one another, so setting OPENCLAW_STATE_DIR moves the env file, cache, log and settings
 * together, and the configuration file too unless OPENCLAW_CONFIG_PATH names it. The install
 * folder and the launcher hang on the home folder alone and stay where they are.
 */
#include "utils/shell/locations.h"

#include "base/text.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace qm::shell {
namespace {

std::optional<std::string> nonblank_variable(std::string_view name) {
  auto value = platform::env_var(name);
  // A value that is not valid UTF-8 is treated as unset, so the caller falls back to its default
  // location.
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

path openclaw_state_dir() {
  if (auto value = nonblank_variable("OPENCLAW_STATE_DIR")) return path(*value);
  if (auto home = platform::home_dir()) return *home / ".openclaw";
  return path("~/.openclaw");
}

path openclaw_config_path() {
  if (auto value = nonblank_variable("OPENCLAW_CONFIG_PATH")) return path(*value);
  return openclaw_state_dir() / "openclaw.json";
}

path env_file_path() {
  return openclaw_state_dir() / "env";
}
path cache_dir() {
  return openclaw_state_dir() / "cache";
}
path package_cache_dir() {
  return cache_dir() / "packages";
}
path manager_log_path() {
  return openclaw_state_dir() / "logs" / "manager.log";
}
path manager_settings_path() {
  return openclaw_state_dir() / "manager-settings.json";
}

path openclaw_home() {
  if (auto home = platform::home_dir()) return *home / "openclaw";
  return path("~/openclaw");
}

path runtime_dir() {
  return openclaw_home() / ".runtime";
}
path managed_node_exe() {
  return runtime_dir() / "node" / "bin" / "node";
}
path managed_entry_script() {
  return openclaw_home() / "openclaw.mjs";
}

path user_bin_dir() {
  if (auto home = platform::home_dir()) return *home / ".local" / "bin";
  return path("~/.local/bin");
}

path user_openclaw_cmd_path() {
  return user_bin_dir() / "openclaw";
}

std::string_view platform_name() {
  return "linux";
}

std::optional<path> expand_user_path(std::string_view text) {
  auto trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed == "~") return platform::home_dir();
  if (trimmed.starts_with("~/") || trimmed.starts_with("~\\")) {
    auto home = platform::home_dir();
    if (!home) return std::nullopt;
    // The two leading characters are cut off before joining: with the home /home/u,
    // "~/notes/a.txt" gives /home/u/notes/a.txt.
    return *home / path(std::string(trimmed.substr(2)));
  }
  path given{std::string(trimmed)};
  if (given.is_absolute()) return given;
  // Relative paths do not depend on the working directory. "~name/x" ends up here as well, as an
  // ordinary folder called "~name", because only the user's own "~" is expanded.
  return openclaw_state_dir() / given;
}

}  // namespace qm::shell
