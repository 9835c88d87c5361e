/*
 * Runs child processes, keeps a bounded part of what they print and ends them on demand. A reader
 * thread drains both output pipes while the child runs, so that a child with much to say does not
 * block on a full pipe; it shares the two buffers and the finished flag with the owner under one
 * mutex. The exit code is cached once the child is reaped, and from then on its pid is left alone.
 * Callers should wait before they collect the output, because collecting stops the reader after a
 * grace period even if the child still runs.
 */
#include "platform/child_process.h"

#include <algorithm>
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
  // Folders usually carry execute bits as well, so the regular-file test is what keeps them out;
  // stat follows links, so a link to a program counts.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  std::string_view search_path) {
  // A name with a slash is already a path and is returned without a search or a check that it
  // exists.
  if (name.find('/') != std::string::npos) return std::filesystem::path(name);
  std::size_t start = 0;
  // For "/a:/b", five characters long, the pieces start at 0 and 3; start then becomes 6 and the
  // loop ends. Empty pieces are skipped, not taken as the current folder.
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

namespace {

// One output stream as kept: its first bytes up to half the cap, then its
// latest bytes up to the other half; what falls between is only counted.
class KeptStream {
 public:
  // An odd cap gives the extra byte to the end: a cap of 5 keeps 2 bytes at the start and 3 at the
  // end.
  explicit KeptStream(std::size_t cap) : start_cap_(cap / 2), end_cap_(cap - cap / 2) {}

  void append(const char* data, std::size_t size) {
    auto to_start = std::min(size, start_cap_ - start_.size());
    start_.append(data, to_start);
    data += to_start;
    size -= to_start;
    if (size == 0) return;
    end_.append(data, size);
    // Cut back once it holds twice its share, so that each byte is moved
    // about once however small the reads.
    if (end_.size() > end_cap_ && end_.size() - end_cap_ > end_cap_) drop_before_end();
  }

  // Joins the two parts and reports where the gap lies and how long it is. With a cap of 4,
  // appending abcdefg keeps ab and fg, so the text is abfg with 3 bytes dropped at offset 2.
  std::string take(DroppedOutput& dropped) {
    // The end part may still hold up to twice its share, since append cuts it back late.
    drop_before_end();
    // Must come before the join, while the length of the start part still marks the gap.
    dropped = {.at = start_.size(), .count = dropped_};
    start_ += end_;
    end_.clear();
    return std::move(start_);
  }

 private:
  void drop_before_end() {
    if (end_.size() <= end_cap_) return;
    auto excess = end_.size() - end_cap_;
    end_.erase(0, excess);
    dropped_ += excess;
  }

  std::size_t start_cap_;
  std::size_t end_cap_;
  std::string start_;
  std::string end_;
  std::uint64_t dropped_ = 0;
};

}  // namespace

struct ChildProcess::State {
  explicit State(std::size_t kept) : out(kept), err(kept) {}

  pid_t pid = -1;
  bool own_group = true;
  std::chrono::milliseconds reader_grace = kReaderGrace;
  std::optional<int> exit_code;

  UniqueFd stop_read, stop_write;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  KeptStream out, err;

  // Body of the reader thread. It owns both read ends and runs until both streams have closed or a
  // byte on the stop pipe tells it to finish.
  void read_until_closed(UniqueFd out_fd, UniqueFd err_fd) {
    UniqueFd* streams[2] = {&out_fd, &err_fd};
    KeptStream* buffers[2] = {&out, &err};
    char chunk[16384];
    bool stopping = false;
    // Once told to stop, a writer that never pauses must not keep us here.
    int drain_rounds_left = 64;
    while ((streams[0]->get() >= 0 || streams[1]->get() >= 0) &&
           (!stopping || drain_rounds_left-- > 0)) {
      // poll skips negative descriptors, so a closed stream keeps its slot without waking the
      // loop. The stop pipe is masked the same way after its first event, because its byte is not
      // read and would stay ready.
      pollfd fds[3] = {{streams[0]->get(), POLLIN, 0},
                       {streams[1]->get(), POLLIN, 0},
                       {stopping ? -1 : stop_read.get(), POLLIN, 0}};
      // Once told to stop, only what is readable right now is taken.
      int ready = ::poll(fds, 3, stopping ? 0 : -1);
      if (ready < 0 && errno == EINTR) continue;
      // Zero is possible only with the zero timeout used after a stop: nothing is waiting any
      // more, so the drain is complete.
      if (ready <= 0) break;
      if (fds[2].revents) stopping = true;
      for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, a hang-up included: the read then returns 0 and the stream is
        // closed below.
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

  // Gives the streams the grace period to close by themselves, then wakes the reader and joins it.
  // The wake-up matters when a grandchild still holds a pipe open after the child has ended. A
  // second call returns at once, as the thread is no longer joinable.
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

// Does not end the child: it stops the reader and reaps the child only if it has already ended. A
// moved-from object has no state and is skipped.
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

  // Our copies of the write ends must go, or the pipes would never report end of file to the
  // reader.
  out_pipe.second.reset();
  err_pipe.second.reset();
  auto state = std::make_unique<State>(launch.kept_output);
  state->pid = pid;
  state->own_group = launch.own_session;
  state->reader_grace = launch.reader_grace;
  state->stop_read = std::move(stop_pipe.first);
  state->stop_write = std::move(stop_pipe.second);
  // The State keeps its heap address when the ChildProcess is moved, so the pointer held by the
  // thread stays valid.
  State* raw = state.get();
  state->reader = std::thread(
      [raw, out = std::move(out_pipe.first), err = std::move(err_pipe.first)]() mutable {
        raw->read_until_closed(std::move(out), std::move(err));
      });
  return ChildProcess(std::move(state));
}

Result<std::optional<int>> ChildProcess::try_wait() {
  // A reaped child cannot be waited for again; later calls must answer from the cached code.
  if (state_->exit_code) return state_->exit_code;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(state_->pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(last_system_error_text());
  // An empty optional means the child is still running.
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
  // A negative pid signals the whole process group, which is right only if the child leads its
  // own; otherwise only the child itself is signalled.
  if (state_->own_group) ::kill(-state_->pid, SIGKILL);
  ::kill(state_->pid, SIGKILL);
}

ChildOutput ChildProcess::collect_output() {
  state_->stop_reader(state_->reader_grace);
  std::lock_guard lock(state_->mutex);
  ChildOutput output;
  output.stdout_bytes = state_->out.take(output.stdout_dropped);
  output.stderr_bytes = state_->err.take(output.stderr_dropped);
  return output;
}

Result<ChildOutput> run_to_end(const ChildSpec& launch) {
  auto child = QM_TRY(ChildProcess::start(launch));
  auto code = child.wait();
  auto output = child.collect_output();
  if (!code) return fail(std::move(code).error());
  output.exit_code = *code;
  return output;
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

// Alternates between looking for the exit and looking at the clock until one of them settles the
// result; the flag in the result is true when the limit ended the child.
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
    // Tested before the clock, so a child found ended after the limit still returns its own exit
    // code and no timeout.
    if (*exited) {
      auto output = child.collect_output();
      output.exit_code = **exited;
      return LimitedOutput{std::move(output), false};
    }
    // Rounds down to whole seconds: 2.9 s counts as 2, so a limit of 3 is reached only at 3.0 s. A
    // limit of 0 ends a child that is still running at the first look.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    if (elapsed >= limit) {
      child.end_tree();
      // Reaps the killed child first, so that its exit code is known and its output pipes can
      // close within the grace period.
      auto code = child.wait();
      auto output = child.collect_output();
      output.exit_code = code.value_or(-1);
      return LimitedOutput{std::move(output), true};
    }
    wait_for_exit(exit_signal, poll);
  }
}

}  // namespace qm::platform
