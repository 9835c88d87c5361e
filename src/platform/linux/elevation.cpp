// Elevation through pkexec. pkexec clears the environment of the program it
// starts and tells it who asked in PKEXEC_UID; that is the only value the
// elevated helper takes from its caller. The caller's folders come from the
// request itself, which the helper checks before it believes it.
#include "platform/elevation.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

extern char** environ;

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

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(blanks) - start + 1));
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
  if (error) return fail(os_error_text(error.value()));
  return path;
}

Status run_elevated(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (::geteuid() != 0) argv.push_back("pkexec");
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);

  std::array<int, 2> out{-1, -1}, err{-1, -1};
  if (::pipe2(out.data(), O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err.data(), O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd err_read(err[0]), err_write(err[1]);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail("无法启动 {}: {}", argv[0], os_error_text(spawned));
  out_write.reset();
  err_write.reset();

  std::string output, error_output;
  std::array<pollfd, 2> fds{{{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}}};
  int open_streams = 2;
  char buffer[4096];
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? output : error_output).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code == 0) return ok();
  if (auto text = trimmed(error_output); !text.empty()) return fail(std::move(text));
  if (auto text = trimmed(output); !text.empty()) return fail(std::move(text));
  return fail("Command failed with exit code: {}", code);
}

}  // namespace qm::platform
