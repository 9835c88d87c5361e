#pragma once
// A temporary HOME whose state folder and per-user data folder the device
// identity and the pairing store use.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::test {

class GatewayAccessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace();
    temp_->env.set("XDG_DATA_HOME", (temp_->root / "data").string());
    temp_->env.unset("OPENCLAW_GATEWAY_TOKEN");
  }
  void TearDown() override { temp_.reset(); }

  std::filesystem::path identity_file() const { return temp_->state / "quenlow-device-key.json"; }
  std::filesystem::path seal_key_file() const {
    return temp_->root / "data" / "quenlow-manager" / "device-key-seal.key";
  }
  std::filesystem::path paired_file() const { return temp_->state / "devices" / "paired.json"; }

  static unsigned mode_of(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }

  std::optional<TempHome> temp_;
};

}  // namespace qm::test
