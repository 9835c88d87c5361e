#include "platform/child_process.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/spawn_support.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  std::string_view search_path) {
  if (name.find('/') != std::string::npos) return std::filesystem::path(name);
  std::size_t start = 0;
  while (start <= search_path.size()) {
    auto end = search_path.find(kPathListSeparator, start);
    if (end == std::string_view::npos) end = search_path.size();
    auto folder = search_path.substr(start, end - start);
    if (!folder.empty()) {
      auto candidate = std::filesystem::path(folder) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// ---- the reader of both output pipes ------------------------------------------

struct ChildProcess::State {
  pid_t pid = -1;
  bool own_group = true;
  std::chrono::milliseconds reader_grace = kReaderGrace;
  std::optional<int> exit_code;

  UniqueFd stop_read, stop_write;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::string out, err;

  void read_until_closed(UniqueFd out_fd, UniqueFd err_fd) {
    UniqueFd* streams[2] = {&out_fd, &err_fd};
    std::string* buffers[2] = {&out, &err};
    char chunk[16384];
    bool stopping = false;
    // Once told to stop, a writer that never pauses must not keep us here.
    int drain_rounds_left = 64;
    while ((streams[0]->get() >= 0 || streams[1]->get() >= 0) &&
           (!stopping || drain_rounds_left-- > 0)) {
      pollfd fds[3] = {{streams[0]->get(), POLLIN, 0},
                       {streams[1]->get(), POLLIN, 0},
                       {stopping ? -1 : stop_read.get(), POLLIN, 0}};
      // Once told to stop, only what is readable right now is taken.
      int ready = ::poll(fds, 3, stopping ? 0 : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (fds[2].revents) stopping = true;
      for (int i = 0; i < 2; ++i) {
        if (streams[i]->get() < 0 || !fds[i].revents) continue;
        ssize_t n = ::read(streams[i]->get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          streams[i]->reset();
          continue;
        }
        std::lock_guard lock(mutex);
        buffers[i]->append(chunk, static_cast<std::size_t>(n));
      }
    }
    std::lock_guard lock(mutex);
    finished = true;
    finished_cv.notify_all();
  }

  void stop_reader(std::chrono::milliseconds grace) {
    if (!reader.joinable()) return;
    {
      std::unique_lock lock(mutex);
      finished_cv.wait_for(lock, grace, [&] { return finished; });
    }
    if (stop_write.get() >= 0) {
      char byte = 1;
      [[maybe_unused]] auto ignored = ::write(stop_write.get(), &byte, 1);
    }
    reader.join();
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!state_) return;
  state_->stop_reader(std::chrono::milliseconds(0));
  if (!state_->exit_code) {
    int status = 0;
    ::waitpid(state_->pid, &status, WNOHANG);
  }
}

int ChildProcess::pid() const {
  return state_->pid;
}

Result<ChildProcess> ChildProcess::start(const ChildSpec& launch) {
  auto out_pipe = QM_TRY(make_pipe());
  auto err_pipe = QM_TRY(make_pipe());
  auto stop_pipe = QM_TRY(make_pipe());
  pid_t pid = QM_TRY(spawn_child(launch, -1, out_pipe.second.get(), err_pipe.second.get()));

  out_pipe.second.reset();
  err_pipe.second.reset();
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->own_group = launch.own_session;
  state->reader_grace = launch.reader_grace;
  state->stop_read = std::move(stop_pipe.first);
  state->stop_write = std::move(stop_pipe.second);
  State* raw = state.get();
  state->reader = std::thread(
      [raw, out = std::move(out_pipe.first), err = std::move(err_pipe.first)]() mutable {
        raw->read_until_closed(std::move(out), std::move(err));
      });
  return ChildProcess(std::move(state));
}

Result<std::optional<int>> ChildProcess::try_wait() {
  if (state_->exit_code) return state_->exit_code;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(state_->pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(last_system_error_text());
  if (done == 0) return std::optional<int>{};
  state_->exit_code = exit_code_of(status);
  return state_->exit_code;
}

Result<int> ChildProcess::wait() {
  if (state_->exit_code) return *state_->exit_code;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(state_->pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(last_system_error_text());
  state_->exit_code = exit_code_of(status);
  return *state_->exit_code;
}

void ChildProcess::end_tree() {
  if (state_->exit_code) return;  // reaped: its pid may belong to someone else now
  if (state_->own_group) ::kill(-state_->pid, SIGKILL);
  ::kill(state_->pid, SIGKILL);
}

std::pair<std::string, std::string> ChildProcess::collect_output() {
  state_->stop_reader(state_->reader_grace);
  std::lock_guard lock(state_->mutex);
  return {std::move(state_->out), std::move(state_->err)};
}

Result<ChildOutput> run_to_end(const ChildSpec& launch) {
  auto child = QM_TRY(ChildProcess::start(launch));
  auto code = child.wait();
  auto [out, err] = child.collect_output();
  if (!code) return fail(std::move(code).error());
  return ChildOutput{*code, std::move(out), std::move(err)};
}

namespace {

// Waits up to `poll` or until the child behind `exit_signal` ends (a plain
// pause where the system gives no such descriptor).
void wait_for_exit(const UniqueFd& exit_signal, std::chrono::milliseconds poll) {
  if (!exit_signal) {
    std::this_thread::sleep_for(poll);
    return;
  }
  pollfd ready{.fd = exit_signal.get(), .events = POLLIN, .revents = 0};
  (void)::poll(&ready, 1, static_cast<int>(poll.count()));
}

}  // namespace

Result<LimitedOutput> run_with_limit(const ChildSpec& launch, std::chrono::seconds limit,
                                     std::chrono::milliseconds poll) {
  auto child = QM_TRY(ChildProcess::start(launch));
  auto started = std::chrono::steady_clock::now();
  // Readable once the child has ended: the wait between two looks at the
  // clock ends there, so the answer never lags the exit by a poll interval.
  UniqueFd exit_signal(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
  while (true) {
    auto exited = child.try_wait();
    if (!exited) return fail(std::move(exited).error());
    if (*exited) {
      auto [out, err] = child.collect_output();
      return LimitedOutput{ChildOutput{**exited, std::move(out), std::move(err)}, false};
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    if (elapsed >= limit) {
      child.end_tree();
      auto code = child.wait();
      auto [out, err] = child.collect_output();
      return LimitedOutput{ChildOutput{code.value_or(-1), std::move(out), std::move(err)}, true};
    }
    wait_for_exit(exit_signal, poll);
  }
}

}  // namespace qm::platform
