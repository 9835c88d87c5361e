#pragma once
// The real OpenClaw that tests/integration/setup-openclaw.sh lays out, and a
// temporary HOME that uses it as the managed install.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/service/gateway_owner.h"
#include "platform/process_table.h"
#include "support/reserved_port.h"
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

// A temporary HOME on the real OpenClaw with a loopback gateway on a reserved
// port and a random token; skips when setup-openclaw.sh has not run. Whatever
// ran on the reserved ports, and the recorded gateway, is ended afterwards,
// also after a failure.
class RealGatewayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto install = real_openclaw_install();
    if (!real_openclaw_present(install))
      GTEST_SKIP() << "no OpenClaw at " << install << "; run tests/integration/setup-openclaw.sh";
    temp_.emplace();
    temp_->env.unset("OPENCLAW_GATEWAY_TOKEN");
    use_real_openclaw(*temp_, install);
    // OpenClaw opens side services a few ports above the gateway's; the
    // reservation keeps them free too.
    reservation_.emplace();
    port_ = reservation_->port();
    std::random_device random;
    token_ = "itest-" + std::to_string(random()) + std::to_string(random());
    Json config = {{"gateway",
                    {{"mode", "local"},
                     {"port", port_},
                     {"bind", "loopback"},
                     {"auth", {{"mode", "token"}, {"token", token_}}}}}};
    temp_->write(temp_->config_path(), config.dump(2));
  }

  void TearDown() override {
    if (!temp_) return;
    for (std::uint16_t offset = 0; offset < ReservedPort::kBlockSize; ++offset)
      for (auto pid : platform::listeners_on_port(static_cast<std::uint16_t>(port_ + offset)))
        platform::end_process_tree(pid, true);
    if (auto record = commands::service::read_gateway_owner(); record && record->pid)
      platform::end_process_tree(*record->pid, true);
    temp_.reset();
  }

  std::optional<TempHome> temp_;
  std::optional<ReservedPort> reservation_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace qm::test
