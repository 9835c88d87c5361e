#pragma once
// The real OpenClaw that tests/integration/setup-openclaw.sh lays out, and a
// temporary HOME that uses it as the managed install.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/service/gateway_owner.h"
#include "platform/process_table.h"
#include "support/quick_gateway_timings.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::test {

// The release under test: QUENLOW_TEST_OPENCLAW_VERSION (CTest sets it for
// each registration of an integration test), else 2026.5.7.
inline std::string real_openclaw_version() {
  if (const char* release = std::getenv("QUENLOW_TEST_OPENCLAW_VERSION"); release && *release)
    return release;
  return "2026.5.7";
}

// <cache>/openclaw-<release>/install, as setup-openclaw.sh lays it out.
inline std::filesystem::path real_openclaw_install() {
  std::filesystem::path cache;
  if (const char* dir = std::getenv("QUENLOW_TEST_CACHE"); dir && *dir)
    cache = dir;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    cache = std::filesystem::path(xdg) / "quenlow-manager-test";
  else
    cache = std::filesystem::path(std::getenv("HOME")) / ".cache" / "quenlow-manager-test";
  return cache / ("openclaw-" + real_openclaw_version()) / "install";
}

inline bool real_openclaw_present(const std::filesystem::path& install) {
  return std::filesystem::exists(install / "openclaw.mjs") &&
         std::filesystem::exists(install / ".runtime" / "node" / "bin" / "node");
}

// ~/openclaw is the real install; ~/.local/bin/openclaw launches it.
// The release's configuration schema as the manager learned it (its cache
// file, <state>/cache/openclaw-config-schema.json), shared by the tests of one
// build: learning it is a run of `openclaw config schema`, 5 to 10 s of CPU,
// which every new HOME would otherwise pay once. The shared gateway's start
// (tests/integration/shared_gateway.cpp) leaves it here; a copy older than
// this test program was learned by another build and is not used.
inline std::filesystem::path shared_learned_schema(const std::filesystem::path& install) {
  return std::filesystem::path(QUENLOW_BINARY_DIR) / "learned-schemas" /
         (install.parent_path().filename().string() + ".json");
}

inline std::filesystem::path learned_schema_in(const std::filesystem::path& home) {
  return home / ".openclaw" / "cache" / "openclaw-config-schema.json";
}

// Copies the shared learned schema into `home`, where there is one of this build.
inline void seed_learned_schema(const std::filesystem::path& home,
                                const std::filesystem::path& install) {
  std::error_code error;
  auto shared = shared_learned_schema(install);
  auto learned_at = std::filesystem::last_write_time(shared, error);
  if (error) return;
  auto built_at = std::filesystem::last_write_time("/proc/self/exe", error);
  if (error || learned_at < built_at) return;
  auto target = learned_schema_in(home);
  std::filesystem::create_directories(target.parent_path(), error);
  std::filesystem::copy_file(shared, target, std::filesystem::copy_options::skip_existing, error);
}

// Leaves `home`'s learned schema for the tests that start later (see above).
inline void share_learned_schema(const std::filesystem::path& home,
                                 const std::filesystem::path& install) {
  std::error_code error;
  auto shared = shared_learned_schema(install);
  std::filesystem::create_directories(shared.parent_path(), error);
  auto staged = shared;
  staged += ".staged-" + std::to_string(::getpid());
  std::filesystem::copy_file(learned_schema_in(home), staged,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::rename(staged, shared, error);
  if (error) std::filesystem::remove(staged, error);
}

inline void use_real_openclaw(const std::filesystem::path& home,
                              const std::filesystem::path& install) {
  std::filesystem::create_directory_symlink(install, home / "openclaw");
  seed_learned_schema(home, install);
  auto launcher = home / ".local" / "bin" / "openclaw";
  std::filesystem::create_directories(launcher.parent_path());
  std::ofstream(launcher, std::ios::binary)
      << "#!/bin/sh\nexec \"$HOME/openclaw/.runtime/node/bin/node\" "
         "\"$HOME/openclaw/openclaw.mjs\" \"$@\"\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
}

inline void use_real_openclaw(const TempHome& temp, const std::filesystem::path& install) {
  use_real_openclaw(temp.home, install);
}

// openclaw.json of a loopback gateway on `port` that takes `token`.
inline Json real_gateway_config(std::uint16_t port, const std::string& token) {
  return {{"gateway",
           {{"mode", "local"},
            {"port", port},
            {"bind", "loopback"},
            {"auth", {{"mode", "token"}, {"token", token}}}}}};
}

// The shared gateway's configuration: its token kept out of openclaw.json as
// OpenClaw's documentation shows it, `${OPENCLAW_GATEWAY_TOKEN}` there and the
// secret in the manager's env file.
inline void write_gateway_config_with_env_token(const std::filesystem::path& state,
                                                std::uint16_t port, const std::string& token) {
  auto config = real_gateway_config(port, "${OPENCLAW_GATEWAY_TOKEN}");
  std::filesystem::create_directories(state);
  std::ofstream(state / "openclaw.json") << config.dump(2);
  std::ofstream(state / "env") << "export OPENCLAW_GATEWAY_TOKEN=\"" << token << "\"\n";
}

// A token no other run uses.
inline std::string random_gateway_token() {
  std::random_device random;
  return "itest-" + std::to_string(random()) + std::to_string(random());
}

// ~/openclaw is a copy of the real install made of links, whose Node waits
// `seconds` before it runs `openclaw gateway` (other commands run at once): a
// gateway slow to listen, as 2026.9 is without its plug-in registry.
inline void use_slow_gateway_openclaw(const TempHome& temp, const std::filesystem::path& install,
                                      int seconds) {
  auto home = temp.home / "openclaw";
  std::filesystem::remove(home);
  std::filesystem::create_directories(home);
  for (const auto& entry : std::filesystem::directory_iterator(install))
    if (entry.path().filename() != ".runtime")
      std::filesystem::create_symlink(entry.path(), home / entry.path().filename());
  auto real_node = install / ".runtime" / "node" / "bin" / "node";
  auto node = temp.write(home / ".runtime" / "node" / "bin" / "node",
                         "#!/bin/sh\n[ \"$2\" = gateway ] && sleep " + std::to_string(seconds) +
                             "\nexec \"" + real_node.string() + "\" \"$@\"\n");
  std::filesystem::permissions(node, std::filesystem::perms::owner_all);
}

// On a machine busy with the rest of the suite one OpenClaw CLI call can
// outlast the limit the manager gives it ("执行 openclaw 超时（N秒）"); that
// answer says nothing of what is under test, so `call` is made again, at most
// three times in all. Only for calls that may run more than once.
inline bool says_openclaw_timed_out(const std::string& error) {
  return error.starts_with("执行 openclaw 超时");
}

template <class Call>
auto unhurried(Call call) {
  auto answer = call();
  for (int attempt = 1; attempt < 3 && !answer && says_openclaw_timed_out(answer.error());
       ++attempt)
    answer = call();
  return answer;
}

// A temporary HOME on the real OpenClaw with a loopback gateway on a reserved
// port and a random token; skips when setup-openclaw.sh has not run. Whatever
// ran on the reserved ports, and the recorded gateway, is ended afterwards,
// also after a failure.
class RealGatewayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = real_openclaw_install();
    const auto& install = install_;
    if (!real_openclaw_present(install))
      GTEST_SKIP() << "no OpenClaw at " << install << "; run tests/integration/setup-openclaw.sh "
                   << real_openclaw_version();
    temp_.emplace();
    temp_->env.unset("OPENCLAW_GATEWAY_TOKEN");
    use_real_openclaw(*temp_, install);
    commands::service::set_gateway_timings(real_release_gateway_timings());
    // OpenClaw opens side services a few ports above the gateway's; the
    // reservation keeps them free too.
    reservation_.emplace();
    port_ = reservation_->port();
    token_ = random_gateway_token();
    temp_->write(temp_->config_path(), real_gateway_config(port_, token_).dump(2));
  }

  void TearDown() override {
    commands::service::set_gateway_timings({});
    if (!temp_) return;
    for (std::uint16_t offset = 0; offset < ReservedPort::kBlockSize; ++offset)
      for (auto pid : platform::listeners_on_port(static_cast<std::uint16_t>(port_ + offset)))
        platform::end_process_tree(pid, true);
    if (auto record = commands::service::read_gateway_owner(); record && record->pid)
      platform::end_process_tree(*record->pid, true);
    temp_.reset();
  }

  // Whether the recorded gateway watches openclaw.json within a minute: the
  // port answers a moment before OpenClaw arms its watcher, and a save before
  // that takes a restart to load (2026.5).
  bool eventually_watching_config() const {
    for (int attempt = 0; attempt < 240; ++attempt) {
      auto record = commands::service::read_gateway_owner();
      if (record && record->pid &&
          platform::watches_file(*record->pid, temp_->config_path()).value_or(false))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  // Resolved before HOME moves into the temporary folder.
  std::filesystem::path install_;
  std::optional<TempHome> temp_;
  std::optional<ReservedPort> reservation_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// The release's `openclaw config validate --json` of the current file.
inline Result<Json> validate_openclaw_config() {
  return commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"config", "validate", "--json"}, .limit = std::chrono::seconds(120)}));
}

// "valid", or why not: the run's error or the release's verdict.
inline std::string openclaw_config_verdict() {
  auto verdict = validate_openclaw_config();
  if (!verdict) return verdict.error();
  return verdict->value("valid", false) ? std::string("valid") : verdict->dump();
}

// The ids of the plug-ins `openclaw plugins list --json` shows enabled: the
// ones the release would load with the current file. The listing loads every
// plug-in, which takes minutes on a busy machine.
inline Result<std::set<std::string>> enabled_openclaw_plugins() {
  auto listed = commands::cli::json_answer(commands::cli::run_openclaw(
      {.args = {"plugins", "list", "--json"}, .limit = std::chrono::seconds(240)}));
  if (!listed) return fail(listed.error());
  if (!listed->is_object()) return fail("plugins list --json: " + listed->dump());
  std::set<std::string> ids;
  for (const auto& plugin : listed->value("plugins", Json::array()))
    if (plugin.value("enabled", false)) ids.insert(plugin.value("id", ""));
  return ids;
}

}  // namespace qm::test
