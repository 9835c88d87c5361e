#pragma once
// A long-lived child that the manager talks to over its standard streams:
// its standard input, output and error output are pipes that the caller
// holds, writes and reads itself, line by line, for as long as the child
// runs (a login helper answering commands). Unlike ChildProcess, nothing
// drains the output on its own.
//
// The child leads a session and process group of its own when the launch
// asks for it (the default), so ending it also ends whatever it started.
// Writing to a child that has gone fails with the system's text instead of
// ending the manager: SIGPIPE is ignored from the first start on.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/child_process.h"

namespace qm::platform {

// The write end of the child's standard input. Closed when it goes.
class PipeWriter {
 public:
  PipeWriter() = default;
  explicit PipeWriter(int fd) : fd_(fd) {}
  PipeWriter(PipeWriter&& other) noexcept;
  PipeWriter& operator=(PipeWriter&& other) noexcept;
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;
  ~PipeWriter();

  // Writes all the bytes (blocks while the pipe is full). Error: the
  // system's text, e.g. when the child has closed its end.
  Status write_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

// The read end of one of the child's output streams. Closed when it goes.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(int fd) : fd_(fd) {}
  PipeReader(PipeReader&& other) noexcept;
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  // Blocks until bytes are readable and reads at most `size`; 0 means the
  // stream has ended (every writer closed it). Error: the system's text.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Waits at most `limit` for bytes (or the end of the stream); answers
  // whether a read would now return without blocking.
  Result<bool> wait_readable(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
};

// The child process itself. A child that still runs when the object goes is
// ended and collected, so no process or zombie outlives its last holder.
class PipedChild {
 public:
  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&& other) noexcept;
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild();

  int pid() const { return pid_; }
  // The exit code (128 + signal number) once the child has ended, none while
  // it runs. When the child led a group, whatever is left of it is ended as
  // soon as the child's end is seen.
  Result<std::optional<int>> try_wait();
  // Ends the child (and its group, when it leads one) forcefully and waits
  // until it is gone. Failures are ignored: it may have ended already.
  void end();

 private:
  friend struct PipedChildStart;
  PipedChild(int pid, bool own_group) : pid_(pid), own_group_(own_group) {}
  int pid_ = -1;
  bool own_group_ = true;
  std::optional<int> exit_code_;
};

// What a start hands over: the child and its three pipes.
struct PipedChildStart {
  PipedChild child;
  PipeWriter input;
  PipeReader output;
  PipeReader errors;

  // Starts `launch` (its program looked up in the PATH of its environment;
  // `reader_grace` is not used) with all three streams on pipes. Error: the
  // system's text (e.g. the program was not found).
  static Result<PipedChildStart> start(const ChildSpec& launch);
};

}  // namespace qm::platform
