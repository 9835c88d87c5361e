#pragma once
// A throw-away OpenClaw installation for gateway tests: a temporary HOME and
// state folder, the managed layout with the fake `openclaw` as its Node
// runtime and as the user launcher, a free gateway port in openclaw.json, and
// a scenario for the fake. Everything the test started is ended afterwards.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/processes.h"
#include "support/loopback_server.h"
#include "utils/json.h"

namespace qm::test {

class GatewayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("qm-gateway-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    auto home = root_ / "home";
    auto install = home / "openclaw";
    std::filesystem::create_directories(install / ".runtime" / "node" / "bin");
    std::filesystem::create_directories(home / ".local" / "bin");
    std::filesystem::create_directories(state_dir());
    std::ofstream(install / "openclaw.mjs") << "// fake entry\n";
    std::filesystem::path fake = QUENLOW_BINARY_DIR "/fake-openclaw";
    std::filesystem::create_symlink(fake, install / ".runtime" / "node" / "bin" / "node");
    std::filesystem::create_symlink(fake, home / ".local" / "bin" / "openclaw");

    ::setenv("HOME", home.c_str(), 1);
    ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
    ::unsetenv("OPENCLAW_CONFIG_PATH");
    ::setenv("FAKE_OPENCLAW_SCENARIO", (root_ / "scenario.json").c_str(), 1);
    ::setenv("FAKE_OPENCLAW_RECORD", (root_ / "calls.jsonl").c_str(), 1);

    port_ = free_loopback_port();
    write_config(Json{{"gateway", {{"port", port_}}}});
    set_scenario(Json::array());
  }

  void TearDown() override {
    // Whatever still listens on the port, and every fake that ran, is ended.
    for (auto pid : platform::listeners_on_port(port_)) platform::end_process_tree(pid, true);
    for (const auto& call : calls()) platform::end_process_tree(call["pid"].get<platform::ProcessId>(), true);
    for (auto pid : extra_pids_) platform::end_process_tree(pid, true);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path state_dir() const { return root_ / "state"; }
  std::filesystem::path owner_file() const { return state_dir() / "gateway-owner.json"; }
  std::uint16_t port() const { return port_; }

  void write_config(const Json& document) {
    std::ofstream(state_dir() / "openclaw.json") << document.dump(2);
  }

  Json read_config() const { return Json::parse(read_text(state_dir() / "openclaw.json")); }

  // The fake's rules (see tests/fakes/fake_openclaw.cpp), first match wins.
  void set_scenario(const Json& rules) {
    std::ofstream(root_ / "scenario.json") << Json{{"rules", rules}}.dump();
  }

  // Every call of the fake so far, one JSON object each.
  std::vector<Json> calls() const {
    std::vector<Json> lines;
    std::istringstream text(read_text(root_ / "calls.jsonl"));
    std::string line;
    while (std::getline(text, line))
      if (auto parsed = Json::parse(line, nullptr, false); !parsed.is_discarded()) lines.push_back(parsed);
    return lines;
  }

  std::size_t calls_starting_with(const std::vector<std::string>& prefix) const {
    std::size_t count = 0;
    for (const auto& call : calls()) {
      const auto& argv = call["argv"];
      bool match = argv.size() >= prefix.size();
      for (std::size_t i = 0; match && i < prefix.size(); ++i) match = argv[i] == prefix[i];
      count += match ? 1 : 0;
    }
    return count;
  }

  std::string manager_log() const { return read_text(state_dir() / "logs" / "manager.log"); }

  // Waits (at most `limit`) until the manager log holds `text`.
  bool manager_log_eventually_holds(std::string_view text,
                                    std::chrono::seconds limit = std::chrono::seconds(40)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (manager_log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return manager_log().find(text) != std::string::npos;
  }

  // A process of the test (ended in TearDown).
  void adopt(platform::ProcessId pid) { extra_pids_.push_back(pid); }

  static std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
  std::uint16_t port_ = 0;
  std::vector<platform::ProcessId> extra_pids_;
};

}  // namespace qm::test
