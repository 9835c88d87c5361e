/*
 * Describes the machine: its architecture, the processors this process may use and the
 * distribution's display name. Each query has a fallback instead of an error, "unknown" for the
 * texts and at least 1 for the count. The name comes from the os-release file, whose path can be
 * replaced under a mutex.
 */
#include "platform/machine.h"

#include <sched.h>
#include <sys/utsname.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/files.h"

namespace qm::platform {
namespace {

constexpr std::string_view kOsRelease = "/etc/os-release";

std::mutex os_release_mutex;
std::filesystem::path os_release_override;

std::filesystem::path os_release_path() {
  std::lock_guard lock(os_release_mutex);
  // An empty override means the default path. A copy is returned, so the file is read without
  // holding the lock.
  return os_release_override.empty() ? std::filesystem::path(kOsRelease) : os_release_override;
}

// An os-release value is shell-quoted: in double quotes a backslash escapes
// the next character, in single quotes nothing is escaped.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  // The size check keeps a lone quote, which is both first and last character, from being stripped
  // twice.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Skips the backslash and keeps what follows, so a\"b becomes a"b; a backslash at the very end
    // has nothing to escape and stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

std::string machine_architecture() {
  utsname names{};
  if (::uname(&names) != 0 || names.machine[0] == '\0') return "unknown";
  return names.machine;
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors the affinity mask allows: a process pinned to 2 of 8 gets 2.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell, hence the lower bound.
  return std::max(1U, std::thread::hardware_concurrency());
}

std::string distribution_name() {
  auto text = read_whole_file(os_release_path());
  if (!text) return "unknown";
  std::istringstream lines(*text);
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string name;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A later assignment wins, as it would for the shell that sources the file.
    if (line.starts_with(kKey)) name = unquote(std::string_view(line).substr(kKey.size()));
  }
  // Trims blanks inside the quotes too; a missing, empty or blank value ends as "unknown".
  auto first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return "unknown";
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

void set_os_release_path_for_tests(std::filesystem::path path) {
  std::lock_guard lock(os_release_mutex);
  os_release_override = std::move(path);
}

}  // namespace qm::platform
