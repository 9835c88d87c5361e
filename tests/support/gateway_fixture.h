#pragma once
// A throw-away OpenClaw installation for gateway tests: a temporary HOME with
// the managed layout (the fake `openclaw` as its Node runtime and as the user
// launcher), a free gateway port in openclaw.json, and a scenario for the fake.
// Everything the test started is ended afterwards.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_timings.h"
#include "platform/process_table.h"
#include "support/loopback_server.h"
#include "support/quick_gateway_timings.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::test {

class GatewayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    commands::service::set_gateway_timings(quick_gateway_timings());
    commands::service::clear_gateway_failure();
    temp_.emplace();
    temp_->install_managed_fake();
    temp_->install_found_fake(home() / ".local" / "bin");
    reservation_.emplace();
    port_ = reservation_->port();
    write_config(Json{{"gateway", {{"port", port_}}}});
    set_scenario(Json::array());
  }

  void TearDown() override {
    // Whatever still listens on the port, and every fake that ran, is ended.
    for (auto pid : platform::listeners_on_port(port_)) platform::end_process_tree(pid, true);
    for (const auto& call : calls())
      platform::end_process_tree(call["pid"].get<platform::ProcessId>(), true);
    for (auto pid : extra_pids_) platform::end_process_tree(pid, true);
    temp_.reset();
    commands::service::set_gateway_timings({});
  }

  std::filesystem::path home() const { return temp_->home; }
  std::filesystem::path state_dir() const { return temp_->state; }
  std::filesystem::path owner_file() const { return state_dir() / "gateway-owner.json"; }
  std::uint16_t port() const { return port_; }

  void write_config(const Json& document) { temp_->write(temp_->config_path(), document.dump(2)); }
  Json read_config() const { return read_json(temp_->config_path()); }

  // The fake's rules (see tests/fakes/fake_openclaw.cpp), first match wins.
  void set_scenario(const Json& rules) { temp_->use_scenario(Json{{"rules", rules}}); }

  // Every call of the fake so far.
  std::vector<Json> calls() const { return temp_ ? temp_->records() : std::vector<Json>{}; }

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

  // A start that failed: its text with the seconds of a time-out written as
  // "N" ("服务启动超时（N秒）…"), and those seconds, which are checked to be
  // no more than the call took.
  struct FailedStart {
    std::string text;
    long seconds = -1;
  };
  FailedStart failed_start() const {
    auto began = std::chrono::steady_clock::now();
    auto started = commands::service::start_gateway();
    auto took = std::chrono::steady_clock::now() - began;
    if (started) {
      ADD_FAILURE() << "started: " << *started;
      return {};
    }
    FailedStart failed{.text = started.error()};
    constexpr std::string_view kBefore = "服务启动超时（";
    constexpr std::string_view kAfter = "秒）";
    if (!failed.text.starts_with(kBefore)) return failed;
    auto end = failed.text.find(kAfter, kBefore.size());
    if (end == std::string::npos) return failed;
    failed.seconds = std::stol(failed.text.substr(kBefore.size(), end - kBefore.size()));
    EXPECT_LE(std::chrono::seconds(failed.seconds), took) << failed.text;
    failed.text.replace(kBefore.size(), end - kBefore.size(), "N");
    return failed;
  }

  // A process of the test (ended in TearDown).
  void adopt(platform::ProcessId pid) { extra_pids_.push_back(pid); }

  std::optional<TempHome> temp_;
  std::optional<ReservedPort> reservation_;
  std::uint16_t port_ = 0;
  std::vector<platform::ProcessId> extra_pids_;
};

}  // namespace qm::test
