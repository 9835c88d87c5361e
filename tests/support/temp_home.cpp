/*
 * Builds a throwaway home for a test and runs the helper programs that work in it. Constructing a
 * TempHome creates the folders, redirects the runtime log folder and changes the environment
 * through its ScopedEnv, which child processes then inherit. The fakes and the test talk through
 * files under root: a scenario or canned output goes in, and one line per call comes back through
 * records or npm_records. The destructor undoes all this, so the object has to outlive whatever
 * still uses its paths. The free functions read files, run the test host and watch processes.
 */
#include "support/temp_home.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "support/runtime_log_folder.h"

namespace qm::test {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    // An empty optional means the variable did not exist before, which is different from existing
    // with an empty value, so it is removed again.
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the value from before the first change counts; without this check a second set of the
  // same name would save the test's own value and restore that.
  if (saved_.contains(name)) return;
  // The text is copied because a later setenv may invalidate the pointer getenv returned.
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempHome::TempHome() : TempHome(fs::temp_directory_path()) {}

TempHome::TempHome(const fs::path& parent) {
  std::string pattern = (parent / "quenlow-test-XXXXXX").string();
  root = fs::path(::mkdtemp(pattern.data()));
  home = root / "home";
  state = home / ".openclaw";
  runtime_logs = runtime_log_folder_in(home);
  // The call answers the setting it replaces, which the destructor passes back.
  runtime_logs_before_ = commands::logs::use_runtime_log_folder(runtime_logs);
  fs::create_directories(home);
  env.set("HOME", home.string());
  env.unset("OPENCLAW_STATE_DIR");
  env.unset("OPENCLAW_CONFIG_PATH");
  env.unset("FAKE_OPENCLAW_SCENARIO");
  env.unset("FAKE_OPENCLAW_RECORD");
  // An npm that a test did not replace reaches no registry: the address is
  // a closed loopback port.
  env.set("npm_config_registry", "http://127.0.0.1:9/");
}

fs::path TempHome::install_fake_npm(const std::string& output, int exit_code) const {
  auto printed = write(root / "npm-output.txt", output);
  // The script prints a file instead of carrying the output in its own text, so quotes or dollar
  // signs in the output need no shell escaping.
  auto npm =
      write(home / ".local" / "bin" / "npm",
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + npm_records_path().string() + "\"\ncat \"" +
                printed.string() + "\"\nexit " + std::to_string(exit_code) + "\n");
  fs::permissions(npm, fs::perms::owner_all);
  return npm;
}

std::vector<std::string> TempHome::npm_records() const {
  std::vector<std::string> lines;
  std::ifstream in(npm_records_path());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The body runs before the members are destroyed, so the folder is deleted while HOME still points
// into it; env then restores the variables. The error code overload keeps a failed removal from
// throwing out of the destructor.
TempHome::~TempHome() {
  commands::logs::use_runtime_log_folder(runtime_logs_before_);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

fs::path TempHome::write(const fs::path& file, const std::string& text) const {
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to a reader.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

void TempHome::install_managed_fake() const {
  write(home / "openclaw" / "openclaw.mjs", "// entry\n");
  auto node = home / "openclaw" / ".runtime" / "node" / "bin" / "node";
  fs::create_directories(node.parent_path());
  // create_symlink throws if the name exists, so this check allows repeated calls. is_symlink
  // looks at the link itself and holds even if its target is missing.
  if (!fs::is_symlink(node))
    fs::create_symlink(fs::path(QUENLOW_BINARY_DIR) / "fake-openclaw", node);
}

void TempHome::install_found_fake(const fs::path& folder) const {
  fs::create_directories(folder);
  fs::create_symlink(fs::path(QUENLOW_BINARY_DIR) / "fake-openclaw", folder / "openclaw");
}

void TempHome::use_scenario(const Json& scenario) {
  auto file = write(root / "scenario.json", scenario.dump());
  env.set("FAKE_OPENCLAW_SCENARIO", file.string());
  env.set("FAKE_OPENCLAW_RECORD", records_path().string());
}

std::vector<Json> TempHome::records() const {
  std::vector<Json> lines;
  std::ifstream in(records_path());
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Json read_json(const fs::path& file) {
  return Json::parse(read_text(file));
}

// The requests go in through a file, not a second pipe, so the host meets the end of its input
// after the last one and the two processes cannot block on each other's full pipes.
std::map<int, Json> run_test_host(const std::vector<Json>& requests, std::string* log) {
  std::string input;
  for (const auto& request : requests) input += request.dump() + "\n";
  std::string pattern = (fs::temp_directory_path() / "quenlow-host-input-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  ::close(fd);
  std::ofstream(pattern, std::ios::binary) << input;
  auto command = std::string(QUENLOW_BINARY_DIR) + "/quenlow-test-host < " + pattern;
  if (log) command += " 2> " + pattern + ".log";
  std::map<int, Json> answers;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::string output;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // With exceptions switched off, a line that is not JSON gives a discarded value, which fails
      // is_object and is skipped. If two answers share an id, the later one stays.
      auto answer = Json::parse(line, nullptr, false);
      if (answer.is_object() && answer.contains("id") && answer["id"].is_number_integer())
        answers[answer["id"].get<int>()] = answer;
    }
  }
  if (log) {
    std::ifstream stream(pattern + ".log", std::ios::binary);
    log->assign(std::istreambuf_iterator<char>(stream), {});
    fs::remove(pattern + ".log");
  }
  fs::remove(pattern);
  return answers;
}

bool process_alive(int pid) {
  // Signal 0 delivers nothing and only tests whether the process can be signalled.
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The state letter follows the command name, which may itself contain blanks and parentheses, so
  // the last one counts. In "42 (a) b) Z 1" it is at 8, and index 10 holds Z, a zombie. An
  // unreadable stat file gives no parenthesis and counts as alive.
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

}  // namespace qm::test

namespace qm::test {

bool process_gone_soon(int pid) {
  // 500 tries with 10 ms between them wait about five seconds at most.
  for (int i = 0; i < 500; ++i) {
    if (!process_alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace qm::test
