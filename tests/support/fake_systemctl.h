#pragma once
// A stand-in for `systemctl --user` first in PATH, with one user unit whose
// state lives in files of its folder:
//   state      the unit's ActiveState (no file: the unit does not exist)
//   fragment   the path of its unit file
//   no-bus     present: every call fails as without a user session bus
//   calls      every call's arguments, one line each
// `stop` makes the unit inactive; `daemon-reload` forgets a unit whose file is gone.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace qm::test {

class FakeSystemctl {
 public:
  FakeSystemctl(const std::filesystem::path& folder, ScopedEnv& env) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    auto script = folder_ / "systemctl";
    std::ofstream(script) << R"sh(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls"
if [ -f "$dir/no-bus" ]; then echo "Failed to connect to bus: No medium found" >&2; exit 1; fi
shift
case "$1" in
  show)
    if [ -f "$dir/state" ]; then
      echo "LoadState=loaded"; echo "ActiveState=$(cat "$dir/state")"; echo "FragmentPath=$(cat "$dir/fragment")"
    else
      echo "LoadState=not-found"; echo "ActiveState=inactive"; echo "FragmentPath="
    fi ;;
  stop) [ -f "$dir/state" ] && echo inactive > "$dir/state" ;;
  daemon-reload) [ -f "$(cat "$dir/fragment" 2>/dev/null)" ] || rm -f "$dir/state" ;;
esac
exit 0
)sh";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env.set("PATH", folder_.string() + ":" + (path ? path : ""));
  }

  // A unit in `state` with its unit file at `unit_file` (written).
  void install_unit(const std::string& state, const std::filesystem::path& unit_file) {
    std::filesystem::create_directories(unit_file.parent_path());
    std::ofstream(unit_file) << "[Service]\nExecStart=/bin/true\n";
    std::ofstream(folder_ / "state") << state << "\n";
    std::ofstream(folder_ / "fragment") << unit_file.string();
  }
  void lose_the_bus() { std::ofstream(folder_ / "no-bus") << ""; }

  std::vector<std::string> calls() const {
    std::ifstream in(folder_ / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace qm::test
