#include "platform/pseudo_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/linux/spawn_arrays.h"
#include "platform/linux/spawn_support.h"
#include "platform/linux/write_all.h"
#include "platform/process_table.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

// How long the output may stay quiet before the reader asks whether the shell
// has ended.
constexpr int kQuietPollMs = 200;

std::string search_path_of(const EnvBlock& environment) {
  for (const auto& [name, value] : environment)
    if (name == "PATH") return value;
  return {};
}

}  // namespace

// ---- the shell -------------------------------------------------------------------

TerminalChild::TerminalChild(int pid) : pid_(pid) {}

TerminalChild::TerminalChild(TerminalChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_code_(other.exit_code_) {}

TerminalChild& TerminalChild::operator=(TerminalChild&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

TerminalChild::~TerminalChild() {
  if (pid_ <= 0 || exit_code_) return;
  if (try_wait().value_or(std::nullopt)) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

int TerminalChild::pid() const {
  return pid_;
}

Result<std::optional<int>> TerminalChild::try_wait() {
  if (exit_code_) return exit_code_;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done < 0) return fail(last_system_error_text());
  if (done == 0) return std::optional<int>();
  exit_code_ = exit_code_of(status);
  return exit_code_;
}

std::optional<int> TerminalChild::exit_code_within(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto code = try_wait();
    if (!code) return std::nullopt;
    if (*code || std::chrono::steady_clock::now() >= deadline) return *code;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TerminalChild::end(std::chrono::milliseconds grace) {
  // Once collected, the number may belong to someone else's session.
  if (pid_ <= 0 || exit_code_) return;
  // Bash passes a hang-up on to its jobs, but not every shell does, and none
  // that is killed at once: each group of the session is told here.
  auto groups = session_process_groups(static_cast<ProcessId>(pid_));
  if (std::ranges::find(groups, static_cast<ProcessId>(pid_)) == groups.end())
    groups.push_back(static_cast<ProcessId>(pid_));
  for (auto group : groups) {
    ::kill(-static_cast<pid_t>(group), SIGHUP);
    ::kill(-static_cast<pid_t>(group), SIGCONT);
  }
  if (exit_code_within(grace)) return;
  // The shell itself cannot refuse to go.
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done == pid_) exit_code_ = exit_code_of(status);
}

// ---- the terminal ----------------------------------------------------------------

PseudoTerminal::PseudoTerminal(int master, std::string slave_name)
    : master_(master), slave_name_(std::move(slave_name)) {}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) ::close(master_);
}

Result<std::unique_ptr<PseudoTerminal>> PseudoTerminal::open(TerminalSize size) {
  // A write to a terminal or pipe whose other side is gone must be an error
  // text, not the end of the manager.
  ignore_broken_pipe_signal();

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail(last_system_error_text());
  auto terminal = std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, {}));
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return fail(last_system_error_text());
  char name[128];
  if (int error = ::ptsname_r(master, name, sizeof name); error != 0)
    return fail(system_error_text(error));
  terminal->slave_name_ = name;
  QM_TRY(terminal->resize(size));
  return terminal;
}

Result<TerminalChild> PseudoTerminal::start(const TerminalCommand& command) {
  auto program = find_program(command.program, search_path_of(command.environment));
  if (!program) return fail(system_error_text(ENOENT));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!command.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, command.working_dir.c_str());
  // Opened by a new session leader without O_NOCTTY, the terminal becomes the
  // shell's controlling terminal (glibc starts the session before the file actions).
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave_name_.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  init_spawn_attributes(attributes, POSIX_SPAWN_SETSID);

  auto argv = spawn_argv(command.program, {});
  auto envp = spawn_envp(command.environment);
  pid_t pid = -1;
  int spawned =
      ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail(system_error_text(spawned));
  return TerminalChild(pid);
}

Status PseudoTerminal::resize(TerminalSize size) {
  winsize window{};
  window.ws_row = size.rows;
  window.ws_col = size.cols;
  if (::ioctl(master_, TIOCSWINSZ, &window) != 0) return fail(last_system_error_text());
  return ok();
}

Status PseudoTerminal::write_all(std::string_view bytes) {
  return platform::write_all(master_, bytes);
}

std::size_t PseudoTerminal::read(char* buffer, std::size_t size,
                                 const std::function<bool()>& shell_ended) {
  bool last_look = false;
  for (;;) {
    pollfd fd{master_, POLLIN, 0};
    int ready = ::poll(&fd, 1, last_look ? 0 : kQuietPollMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (ready == 0) {
      // Quiet after the shell ended: what was still readable has been taken.
      if (last_look) return 0;
      if (shell_ended && shell_ended()) last_look = true;
      continue;
    }
    ssize_t n = ::read(master_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    // EIO: every holder of the shell's side has closed it.
    if (n <= 0) return 0;
    return static_cast<std::size_t>(n);
  }
}

}  // namespace qm::platform
