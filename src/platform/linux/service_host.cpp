/*
 * Runs a child on behalf of a service manager and carries messages both ways. State texts go out
 * as single datagrams to the socket named in NOTIFY_SOCKET. Stop requests come in as SIGTERM or
 * SIGINT, which are blocked and then collected by a timed wait, so no signal handler is involved.
 * The child leads its own process group, can be polled without blocking, and is ended together
 * with that group. A signal mask belongs to a thread and is inherited by the threads it creates,
 * so threads already running when the stop requests are installed keep their old mask.
 */
#include "platform/service_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/linux/spawn_arrays.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

// Blocking and waiting must use the same set: a signal that is waited for but not blocked could
// take its default action and end the process.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return fmt::format("exit code: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int number = WTERMSIG(status);
    // Gives the name without its prefix, such as "TERM" for 15, and null for a number without a
    // name, hence the second format.
    const char* name = ::sigabbrev_np(number);
    return name ? fmt::format("signal: {} ({})", number, name) : fmt::format("signal: {}", number);
  }
  return fmt::format("status: {}", status);
}

}  // namespace

// ---- the notification channel -------------------------------------------------

Result<ServiceManagerLink> ServiceManagerLink::connect() {
  auto address = env_var("NOTIFY_SOCKET");
  if (!address || address->empty())
    return fail("NOTIFY_SOCKET 未设置，进程不是由 systemd 作为 notify 服务启动的");
  if ((*address)[0] != '/' && (*address)[0] != '@')
    return fail("NOTIFY_SOCKET 不是本机套接字地址: {}", *address);
  // notify() copies the address without checking its length again, so this limit protects that
  // copy. It also leaves room for a final NUL: with the 108 bytes Linux gives sun_path, 107 are
  // accepted.
  if (address->size() >= sizeof(sockaddr_un{}.sun_path))
    return fail("NOTIFY_SOCKET 地址过长: {}", *address);
  return ServiceManagerLink(*address);
}

Status ServiceManagerLink::notify(std::string_view state) const {
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return fail(last_system_error_text());
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  std::memcpy(target.sun_path, address_.data(), address_.size());
  // "@" names an abstract socket: its name starts with a NUL byte.
  if (target.sun_path[0] == '@') target.sun_path[0] = '\0';
  // Only the bytes of the name are counted, because in an abstract address trailing zeros would be
  // part of the name. For "@abc" that is the offset of sun_path plus 4.
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
  ssize_t sent;
  do {
    sent = ::sendto(socket.get(), state.data(), state.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&target), length);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail(last_system_error_text());
  return ok();
}

// ---- stop requests ------------------------------------------------------------

struct StopRequests::State {
  sigset_t previous;
  // Taking a signal consumes it, so the request is remembered here and later waits return true at
  // once.
  bool requested = false;
};

StopRequests::StopRequests(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopRequests::StopRequests(StopRequests&&) noexcept = default;
StopRequests& StopRequests::operator=(StopRequests&&) noexcept = default;

StopRequests::~StopRequests() {
  // A moved-from object has no state and must leave the mask alone; the new owner restores it.
  if (state_) ::pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

Result<StopRequests> StopRequests::install() {
  auto state = std::make_unique<State>();
  sigset_t wanted = stop_signals();
  if (int error = ::pthread_sigmask(SIG_BLOCK, &wanted, &state->previous); error != 0)
    return fail(system_error_text(error));
  return StopRequests(std::move(state));
}

bool StopRequests::wait(std::chrono::milliseconds timeout) {
  if (state_->requested) return true;
  sigset_t wanted = stop_signals();
  // The end time is fixed once, so interruptions do not lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already passed still gets one poll with a zero wait, which picks up a signal that
    // is already pending.
    if (left.count() < 0) left = std::chrono::nanoseconds(0);
    // Nanoseconds must stay below one second, so 1500 ms left becomes 1 s and 500,000,000 ns.
    timespec wait_for{.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000),
                      .tv_nsec = static_cast<long>(left.count() % 1'000'000'000)};
    if (::sigtimedwait(&wanted, nullptr, &wait_for) >= 0) {
      state_->requested = true;
      return true;
    }
    // EINTR means some other signal's handler ran, so the loop goes on with the time that is left;
    // a timeout arrives as EAGAIN and ends it.
    if (errno != EINTR || left.count() == 0) return false;
  }
}

// ---- the child ----------------------------------------------------------------

ServiceChild::ServiceChild(ServiceChild&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), collected_(std::exchange(other.collected_, true)) {}

Result<ServiceChild> ServiceChild::start(const ServiceChildLaunch& launch, const AppendFile& output,
                                         const AppendFile& errors) {
  // Prepared before the spawn: between its fork and exec nothing may allocate.
  auto argv = spawn_argv(launch.program.string(), launch.args);
  auto envp = spawn_envp(launch.environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output.descriptor(), 1);
  posix_spawn_file_actions_adddup2(&actions, errors.descriptor(), 2);
  // File actions run in the order they were added, so the closing has to follow the two copies,
  // whose sources may be numbered 3 or higher.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!launch.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());

  posix_spawnattr_t attributes;
  // The host holds the stop signals back; the child must not inherit that.
  init_spawn_attributes(attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 stands for the child's own pid, which lets end() reach the whole group through -pid.
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  int error = ::posix_spawn(&pid, argv.data()[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail(system_error_text(error));
  return ServiceChild(static_cast<ProcessId>(pid));
}

Result<std::optional<std::string>> ServiceChild::try_wait() {
  // After the child is reaped its pid may belong to another process, so it must not be waited for
  // again.
  if (collected_) return fail("进程已回收");
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(last_system_error_text());
  // An empty optional inside a success means the child is still running.
  if (done == 0) return std::optional<std::string>();
  collected_ = true;
  return std::optional<std::string>(describe_wait_status(status));
}

void ServiceChild::end(std::chrono::milliseconds grace) {
  // A pid of 0 must not get further: kill(-0, ...) would signal this process's own group.
  if (collected_ || pid_ == 0) return;
  auto pid = static_cast<pid_t>(pid_);
  // An ended child stays unreaped (WNOWAIT) until the end, so its group id
  // cannot pass to another process before the last signal.
  auto ended = [pid] {
    // Zeroed first because waitid() also returns 0 when nothing has ended yet; si_pid then tells
    // the two cases apart. A failing waitid() counts as ended, so it cannot hold up the loop.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
  };
  ::kill(-pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (!ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Whatever is left of the group, the child included, goes now.
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  collected_ = true;
}

}  // namespace qm::platform
