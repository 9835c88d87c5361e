#include "platform/piped_child.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <utility>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/spawn_support.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// ---- pipes ---------------------------------------------------------------------

PipeWriter::PipeWriter(PipeWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
PipeWriter::~PipeWriter() {
  close_fd(fd_);
}

Status PipeWriter::write_all(std::string_view bytes) {
  if (fd_ < 0) return fail(system_error_text(EBADF));
  return platform::write_all(fd_, bytes);
}

PipeReader::PipeReader(PipeReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
PipeReader::~PipeReader() {
  close_fd(fd_);
}

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
  if (fd_ < 0) return fail(system_error_text(EBADF));
  while (true) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(last_system_error_text());
  }
}

Result<bool> PipeReader::wait_readable(std::chrono::milliseconds limit) {
  if (fd_ < 0) return fail(system_error_text(EBADF));
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    // An ended or failed stream counts as readable: the read then tells.
    int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return fail(last_system_error_text());
  }
}

// ---- the child -----------------------------------------------------------------

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

PipedChild& PipedChild::operator=(PipedChild&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

PipedChild::~PipedChild() {
  end();
}

Result<std::optional<int>> PipedChild::try_wait() {
  if (exit_code_ || pid_ < 0) return exit_code_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(last_system_error_text());
  if (done == 0) return std::optional<int>{};
  exit_code_ = exit_code_of(status);
  // What the child started may still hold its pipes open, so that whoever
  // reads them would wait forever. Its group is ended right after the
  // collection, while the id still names that group and no new process.
  if (own_group_) ::kill(-pid_, SIGKILL);
  return exit_code_;
}

void PipedChild::end() {
  // Once collected, the pid may belong to another process: never signal it.
  if (pid_ < 0 || exit_code_) return;
  if (own_group_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  exit_code_ = done == pid_ ? exit_code_of(status) : -1;
}

Result<PipedChildStart> PipedChildStart::start(const ChildSpec& launch) {
  // A write to a child that has gone must be an error text, not the end of
  // the manager.
  ignore_broken_pipe_signal();

  auto in_pipe = QM_TRY(make_pipe());
  auto out_pipe = QM_TRY(make_pipe());
  auto err_pipe = QM_TRY(make_pipe());
  pid_t pid = QM_TRY(
      spawn_child(launch, in_pipe.first.get(), out_pipe.second.get(), err_pipe.second.get()));

  // The child's ends stay only in the child, so its exit ends our reads.
  in_pipe.first.reset();
  out_pipe.second.reset();
  err_pipe.second.reset();
  return PipedChildStart{PipedChild(pid, launch.own_session), PipeWriter(in_pipe.second.release()),
                         PipeReader(out_pipe.first.release()),
                         PipeReader(err_pipe.first.release())};
}

}  // namespace qm::platform
