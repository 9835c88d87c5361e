// Elevation through pkexec. pkexec clears the environment of the program it
// starts and tells it who asked in PKEXEC_UID; that is the only value the
// elevated helper takes from its caller. The caller's folders come from the
// request itself, which the helper checks before it believes it.
#include "platform/elevation.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::optional<passwd> user_entry(uid_t uid, std::vector<char>& buffer) {
  buffer.resize(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return entry;
}

std::optional<uid_t> pkexec_uid() {
  const char* text = std::getenv("PKEXEC_UID");
  if (!text || !*text) return std::nullopt;
  uid_t uid = 0;
  auto end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, uid);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return uid;
}

}  // namespace

HelperUser helper_user() {
  HelperUser user;
  // PKEXEC_UID counts only in a process that pkexec made root; set by hand
  // in an ordinary process it would change nothing but the checks.
  auto asked_by = ::geteuid() == 0 ? pkexec_uid() : std::nullopt;
  user.uid = asked_by.value_or(::getuid());
  user.elevated = user.uid != ::geteuid();
  std::vector<char> buffer;
  if (auto entry = user_entry(user.uid, buffer)) user.gid = entry->pw_gid;
  return user;
}

std::string current_user_name() {
  std::vector<char> buffer;
  auto entry = user_entry(::getuid(), buffer);
  if (!entry || !entry->pw_name || !*entry->pw_name) return "Unknown";
  return entry->pw_name;
}

Result<fs::path> current_executable_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail(system_error_text(error.value()));
  return path;
}

ChildSpec elevated_command(const fs::path& program, const std::vector<std::string>& args) {
  if (::geteuid() == 0) return {.program = program.string(), .args = args};
  ChildSpec launch{.program = "pkexec", .args = {program.string()}};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  return launch;
}

}  // namespace qm::platform
