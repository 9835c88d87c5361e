#pragma once
// A log file handed to a child as its output. The names of the gateway's logs
// lie in the state folder, where something else of the user's may have put a
// link or a FIFO: the file is opened without following a link at its name and
// without waiting on a FIFO, and only a regular file is taken.

#include <filesystem>

#include "base/result.h"
#include "platform/files.h"

namespace qm::platform {

class AppendFile {
 public:
  // Creates the file when missing (0644 less the umask). Fails with the
  // system error text, or "不是普通文件" for a FIFO, device or socket.
  static Result<AppendFile> open(const std::filesystem::path& file);
  // Output that goes nowhere, for a log that could not be opened.
  static Result<AppendFile> discard();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&&) = delete;
  ~AppendFile();
  int descriptor() const { return fd_; }

  // The same file opened for reading, whatever is put at its name later: what
  // the child writes through this one. Refused as ReadableFile::open_output_of
  // refuses a file others may write to.
  Result<ReadableFile> read_back() const;

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qm::platform
