#pragma once
// A fresh machine with a real offline install resource base: the OpenClaw
// release of this run (QUENLOW_TEST_OPENCLAW_VERSION, else 2026.5.7) zipped
// by build-offline-base.sh with the cached Node, served from 127.0.0.1 and
// named as the mirror in openclaw.json of an empty HOME, where a user who
// follows the README puts it (the manager moves it into its own settings,
// since OpenClaw refuses the section). The test host drives the manager; whatever listens on the
// reserved ports is ended afterwards, also after a failure.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/process_table.h"
#include "support/host_session.h"
#include "support/http_test_server.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::test {

// Where the test home goes. An install writes some 50,000 files, and the
// update, the uninstalls and the end of the test write and remove them again:
// on a disk shared with builds and other tests that alone takes minutes, in
// memory seconds. /dev/shm holds the home when it runs programs and has room
// for the installs of a whole run (both releases, the update's second copy:
// some 5 GB at once), else the system's temporary folder does.
inline std::filesystem::path scratch_parent() {
  constexpr unsigned long long kRoom = 8ull << 30;
  struct statvfs shm {};
  if (::statvfs("/dev/shm", &shm) != 0 || (shm.f_flag & (ST_RDONLY | ST_NOEXEC)) ||
      ::access("/dev/shm", W_OK | X_OK) != 0 ||
      static_cast<unsigned long long>(shm.f_bavail) * shm.f_frsize < kRoom)
    return std::filesystem::temp_directory_path();
  // A memory file system takes its room from the machine's memory.
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    unsigned long long kib = 0;
    meminfo >> kib;
    if (key == "MemAvailable:")
      return kib * 1024 >= kRoom ? std::filesystem::path("/dev/shm")
                                 : std::filesystem::temp_directory_path();
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::filesystem::temp_directory_path();
}

inline std::string openclaw_version() {
  const char* version = std::getenv("QUENLOW_TEST_OPENCLAW_VERSION");
  return version && *version ? version : "2026.5.7";
}

// Runs a command line; its standard output and exit code.
inline std::pair<std::string, int> capture(const std::string& line) {
  std::string output;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return {"", -1};
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  return {output, ::pclose(pipe)};
}

inline std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  auto at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

class OfflineInstall : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  using seconds = std::chrono::seconds;

  void SetUp() override {
    version_ = openclaw_version();
    auto script = std::filesystem::path(QUENLOW_SOURCE_DIR) / "tests" / "integration" /
                  "build-offline-base.sh";
    auto started = Clock::now();
    auto [output, status] = capture(fmt::format("bash '{}' '{}'", script.string(), version_));
    ASSERT_EQ(status, 0) << "build-offline-base.sh " << version_ << " failed:\n" << output;
    base_ = last_line(output);
    std::cout << fmt::format("[timing] offline base for {}: {:.1f} s\n", version_,
                             std::chrono::duration<double>(Clock::now() - started).count());
    for (const char* asset : {"linux-x64/node.zip", "linux-x64/OpenClaw.zip"})
      server_.serve_file(fmt::format("/base/{}", asset), read_text(base_ / asset));
    server_.serve_file("/base/manifest.json", published(read_json(base_ / "manifest.json")).dump());

    temp_.emplace(scratch_parent());
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
          "ALL_PROXY", "NO_PROXY", "OPENCLAW_GATEWAY_TOKEN", "OPENCLAW_HOME"})
      temp_->env.unset(name);
    std::filesystem::create_directories(temp_->root / "tmp");
    temp_->env.set("TMPDIR", (temp_->root / "tmp").string());
    temp_->write(temp_->config_path(),
                 Json{{"installer", {{"offlineManifestUrl", mirror()}}}}.dump());
    reservation_.emplace();
    prepare_home();
    host_.emplace();
  }

  void TearDown() override {
    host_.reset();
    if (reservation_)
      for (std::uint16_t offset = 0; offset < ReservedPort::kBlockSize; ++offset)
        for (auto pid :
             platform::listeners_on_port(static_cast<std::uint16_t>(reservation_->port() + offset)))
          platform::end_process_tree(pid, true);
    auto started = Clock::now();
    temp_.reset();
    std::cout << fmt::format("[timing] removing the test home: {:.1f} s\n",
                             std::chrono::duration<double>(Clock::now() - started).count());
  }

  // Whatever a test adds to the home before the host starts in it.
  virtual void prepare_home() {}

  // The manifest as the base publishes it; a test may change what it names.
  virtual Json published(Json manifest) const { return manifest; }

  Json call(const std::string& command, const Json& args, seconds limit) {
    auto started = Clock::now();
    auto answer = host_->call(command, args, limit);
    std::cout << fmt::format("[timing] {}: {:.1f} s\n", command,
                             std::chrono::duration<double>(Clock::now() - started).count());
    return answer;
  }

  static bool succeeded(const Json& answer) {
    return answer.value("ok", false) && answer["value"].value("success", false);
  }

  // Polls four times a second for up to three minutes of pauses: a 2026.9
  // gateway on a busy two-core machine takes well over a minute to answer its
  // first probe, and an idle one answers within a second of the start.
  bool eventually(const std::string& command, const std::function<bool(const Json&)>& holds) {
    for (int attempt = 0; attempt < 720; ++attempt) {
      auto answer = host_->call(command, Json::object());
      if (answer.value("ok", false) && holds(answer["value"])) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  // The gateway on a port of this test's own instead of the default.
  void use_reserved_port() {
    auto config = read_json(temp_->config_path());
    config["gateway"]["port"] = reservation_->port();
    temp_->write(temp_->config_path(), config.dump(2));
  }

  std::string mirror() const { return server_.url("/base"); }
  std::filesystem::path install() const { return temp_->home / "openclaw"; }
  std::filesystem::path launcher() const { return temp_->home / ".local" / "bin" / "openclaw"; }

  // What the launcher prints for --version, and its exit code.
  std::pair<std::string, int> launcher_version() const {
    return capture(fmt::format("'{}' --version </dev/null 2>&1", launcher().string()));
  }

  // The mirror now lives in the manager's settings only, and the installed
  // release accepts the openclaw.json left behind.
  void expect_the_mirror_moved_and_openclaw_json_valid() const {
    auto settings = read_json(temp_->settings_path());
    EXPECT_EQ(settings["installer"]["offlineManifestUrl"], mirror()) << settings.dump();
    EXPECT_FALSE(read_json(temp_->config_path()).contains("installer"));
    auto [verdict, status] = capture(
        fmt::format("'{}' config validate --json </dev/null 2>/dev/null", launcher().string()));
    auto parsed = parse_json(verdict);
    EXPECT_TRUE(status == 0 && parsed && parsed->value("valid", false)) << verdict;
  }

  std::string version_;
  std::filesystem::path base_;
  HttpTestServer server_;
  std::optional<TempHome> temp_;
  std::optional<ReservedPort> reservation_;
  std::optional<HostSession> host_;
};

}  // namespace qm::test
