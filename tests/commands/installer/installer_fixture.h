#pragma once
// A test of the installer in an empty home: HOME and the private temporary
// folder inside a temporary folder, no proxy from the environment (requests
// go to 127.0.0.1 only), short pauses, and the installer's lines read back
// from the manager log.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/installer/installer_timings.h"
#include "commands/packages/package_timings.h"
#include "support/temp_home.h"

namespace qm::commands::installer {

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
      home_.env.unset(name);
    std::filesystem::create_directories(temp());
    home_.env.set("TMPDIR", temp().string());
    // The private temporary folder's fallback lies in the cache folder,
    // which is then the temporary HOME's.
    home_.env.unset("XDG_CACHE_HOME");
    packages::PackageTimings timings;
    timings.removal_pause = std::chrono::milliseconds(1);
    packages::set_package_timings(timings);
  }
  ~InstallerTest() override {
    set_installer_timings({});
    packages::set_package_timings({});
  }

  std::filesystem::path home() const { return home_.home; }
  std::filesystem::path state() const { return home_.state; }
  std::filesystem::path temp() const { return home_.root / "tmp"; }
  test::ScopedEnv& env() { return home_.env; }
  test::TempHome& temp_home() { return home_; }
  // The installer's private temporary folder as a first run makes it.
  std::filesystem::path private_temp() const {
    return temp() / ("quenlow-manager-" + std::to_string(::getuid()));
  }
  std::filesystem::path trash() const { return private_temp() / "quenlow-uninstall-trash"; }

  // The texts of the installer's lines so far, without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    std::istringstream log(test::read_text(state() / "logs" / "manager.log"));
    for (std::string line; std::getline(log, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }

  // The percents of the progress lines of `step`, in order.
  std::vector<int> progress_of(const std::string& step) const {
    std::vector<int> percents;
    auto prefix = "[进度] " + step + "|";
    for (const auto& line : logged()) {
      if (!line.starts_with(prefix)) continue;
      percents.push_back(std::stoi(line.substr(prefix.size())));
    }
    return percents;
  }

 private:
  test::TempHome home_;
};

}  // namespace qm::commands::installer
