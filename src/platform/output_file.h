#pragma once
// A file written piece by piece as data arrives (a download), flushed to the
// disk before it is put in place.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

class OutputFile {
 public:
  // Creates the file or empties an existing one (mode 0666 less the umask);
  // a link at the path is not written through. The error is the system
  // error text.
  static Result<OutputFile> create(const std::filesystem::path& file);
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();  // closes the file

  Status write(std::string_view bytes);
  // Flushes what was written to the disk.
  Status sync();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The SHA-256 digest of a file's content as 64 lower-case hexadecimal digits.
// The error is the system error text.
Result<std::string> file_sha256_hex(const std::filesystem::path& file);

}  // namespace qm::platform
