#pragma once
// A temporary home folder for tests: HOME points into it, the state folder is
// its .openclaw, OPENCLAW_STATE_DIR and OPENCLAW_CONFIG_PATH are unset, npm's
// registry is a closed loopback address, OpenClaw's runtime log is read from
// its runtime_logs, and everything is restored and removed at the end.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace qm::test {

namespace fs = std::filesystem;

// Sets or unsets process variables, restoring them when it goes.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ~ScopedEnv();
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

class TempHome {
 public:
  TempHome();
  // The temporary folder in `parent` instead of the system's.
  explicit TempHome(const fs::path& parent);
  TempHome(const TempHome&) = delete;
  ~TempHome();

  fs::path root;          // the temporary folder
  fs::path home;          // HOME
  fs::path state;         // HOME/.openclaw
  fs::path runtime_logs;  // what the product takes for OpenClaw's runtime log folder
  ScopedEnv env;

  // Writes a file (creating folders); answers its path.
  fs::path write(const fs::path& file, const std::string& text) const;
  fs::path config_path() const { return state / "openclaw.json"; }
  fs::path settings_path() const { return state / "manager-settings.json"; }

  // Lays out the managed install with build/fake-openclaw as its Node runtime.
  void install_managed_fake() const;
  // Puts an executable named `openclaw` (the fake) in `folder`.
  void install_found_fake(const fs::path& folder) const;
  // Writes the fake's scenario and points FAKE_OPENCLAW_SCENARIO and
  // FAKE_OPENCLAW_RECORD at it and at records_path().
  void use_scenario(const Json& scenario);
  fs::path records_path() const { return root / "records.jsonl"; }
  std::vector<Json> records() const;

  // Puts an `npm` in the user launcher folder (first on the search path of
  // OpenClaw's children) that prints `output` and exits with `exit_code`,
  // noting each run's arguments, joined by blanks, as one line.
  fs::path install_fake_npm(const std::string& output, int exit_code = 0) const;
  fs::path npm_records_path() const { return root / "npm-runs.txt"; }
  std::vector<std::string> npm_records() const;

 private:
  std::optional<fs::path> runtime_logs_before_;
};

std::string read_text(const fs::path& file);
Json read_json(const fs::path& file);

// Runs build/quenlow-test-host with these request lines (in this process's
// environment); answers the output lines by id (events are dropped). With
// `log`, the host's log lines (its standard error) are put there.
std::map<int, Json> run_test_host(const std::vector<Json>& requests, std::string* log = nullptr);

// One request line for run_test_host.
inline Json host_request(int id, const std::string& cmd, Json args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// Whether a process is still alive (a zombie counts as gone).
bool process_alive(int pid);
// Whether a process that was sent SIGKILL has gone within a few seconds
// (dying takes a moment after the signal).
bool process_gone_soon(int pid);

}  // namespace qm::test
