// Linux: logind's sleep and idle inhibitor, held by a `systemd-inhibit` child
// that runs `cat` on a pipe of ours. `cat` echoing our first byte proves the
// inhibitor was granted; closing the pipe ends `cat`, and with it the inhibitor.

#include "platform/sleep_inhibitor.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "platform/linux/spawn_arrays.h"
#include "platform/linux/spawn_support.h"

extern char** environ;

namespace qm::platform {
namespace {

// How long logind may take to answer; a grant that arrives after keep-awake
// stopped waiting (2 seconds) is still given back by the worker.
constexpr int kGrantTimeoutMs = 3000;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for the child for up to `grace`, then ends it.
void reap(pid_t pid, std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGTERM);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return text;
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> why_nothing_can_suspend(const SleepManagerSigns& signs) {
  auto missing = [](const std::filesystem::path& path) {
    std::error_code error;
    return !std::filesystem::exists(path, error);
  };
  if (missing(signs.system_bus_socket))
    return fmt::format("没有系统总线 ({} 不存在)", signs.system_bus_socket.string());
  if (missing(signs.login_manager_seats))
    return fmt::format("没有 systemd-logind ({} 不存在)", signs.login_manager_seats.string());
  const char* search_path = std::getenv("PATH");
  if (!find_program("systemd-inhibit", search_path ? search_path : ""))
    return std::string("PATH 中没有 systemd-inhibit");
  return std::nullopt;
}

Result<SleepInhibitor> SleepInhibitor::acquire(std::string_view who, std::string_view why) {
  // A write to a pipe whose reader died must fail, not end the process.
  ignore_broken_pipe_signal();

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return fail("创建管道失败: {}", std::strerror(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return fail("创建管道失败: {}", std::strerror(errno));
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return fail("创建管道失败: {}", std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Descriptors that other threads opened without close-on-exec stay here,
  // and the child starts with default signal handling (this process ignores SIGPIPE).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  init_spawn_attributes(attributes);
  SpawnArray argv({"systemd-inhibit", "--what=sleep:idle", "--who=" + std::string(who),
                   "--why=" + std::string(why), "--mode=block", "cat"});
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv.data()[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return fail("无法启动 systemd-inhibit: {}", std::strerror(spawned));
  }

  // `cat` only runs once logind granted the inhibitor; its echo is the proof.
  ssize_t written = ::write(in[1], "\n", 1);
  pollfd ready{.fd = out[0], .events = POLLIN, .revents = 0};
  int polled = written == 1 ? ::poll(&ready, 1, kGrantTimeoutMs) : -1;
  char echo = 0;
  bool granted = polled == 1 && ::read(out[0], &echo, 1) == 1;
  if (granted) {
    ::close(out[0]), ::close(err[0]);
    return SleepInhibitor(pid, in[1]);
  }
  ::close(in[1]);
  if (polled == 0) ::kill(pid, SIGTERM);
  std::string reason = trimmed(read_all(err[0]));
  ::close(out[0]), ::close(err[0]);
  reap(pid, std::chrono::seconds(2));
  if (polled == 0) return fail("systemd-inhibit 在 {} 秒内没有获得抑制锁", kGrantTimeoutMs / 1000);
  return fail("systemd-inhibit 失败: {}", reason.empty() ? "没有输出" : reason);
}

SleepInhibitor::SleepInhibitor(SleepInhibitor&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), hold_fd_(std::exchange(other.hold_fd_, -1)) {}

SleepInhibitor& SleepInhibitor::operator=(SleepInhibitor&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    hold_fd_ = std::exchange(other.hold_fd_, -1);
  }
  return *this;
}

SleepInhibitor::~SleepInhibitor() {
  release();
}

void SleepInhibitor::release() {
  close_fd(hold_fd_);
  if (pid_ > 0) reap(pid_, std::chrono::seconds(2));
  pid_ = -1;
}

}  // namespace qm::platform
