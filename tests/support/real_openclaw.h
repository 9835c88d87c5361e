#pragma once
// The real OpenClaw that tests/integration/setup-openclaw.sh lays out, and a
// temporary HOME that uses it as the managed install.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_home.h"

namespace qm::test {

inline std::filesystem::path real_openclaw_install() {
  if (const char* cache = std::getenv("QUENLOW_TEST_CACHE"); cache && *cache)
    return std::filesystem::path(cache) / "install";
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "quenlow-manager-test" / "install";
  return std::filesystem::path(std::getenv("HOME")) / ".cache" / "quenlow-manager-test" / "install";
}

inline bool real_openclaw_present(const std::filesystem::path& install) {
  return std::filesystem::exists(install / "openclaw.mjs") &&
         std::filesystem::exists(install / ".runtime" / "node" / "bin" / "node");
}

// ~/openclaw is the real install; ~/.local/bin/openclaw launches it.
inline void use_real_openclaw(const TempHome& temp, const std::filesystem::path& install) {
  std::filesystem::create_directory_symlink(install, temp.home / "openclaw");
  auto launcher = temp.write(temp.home / ".local" / "bin" / "openclaw",
                             "#!/bin/sh\nexec \"$HOME/openclaw/.runtime/node/bin/node\" "
                             "\"$HOME/openclaw/openclaw.mjs\" \"$@\"\n");
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
}

}  // namespace qm::test
