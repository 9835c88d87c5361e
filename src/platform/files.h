#pragma once
// Reading and writing files, with the system's error text on failure. Every
// file helper of the manager lives here; writes of whole files go through
// write_file_atomically (atomic_file.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/atomic_file.h"
#include "platform/process_table.h"

namespace qm::platform {

class AppendFile;

Result<std::string> read_whole_file(const std::filesystem::path& file);

// True when the path's metadata can be read; any error counts as absent.
bool path_exists(const std::filesystem::path& path);

// What tells one state of a file from another for a cache kept against it:
// the file (device and inode: a replacement by rename is another file), its
// size and its modification time. Links are followed.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// None when the path's metadata cannot be read (a missing file).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The longest path text the system resolves; a longer one never exists for
// path_exists, so a caller can skip asking.
inline constexpr std::size_t kLongestResolvablePath = 4095;

// The process's file-creation mask (e.g. 022), read without changing it:
// umask() would set it for every thread for a moment, and a folder made
// meanwhile by another thread would get mode 0777.
unsigned current_umask();

// Creates the file's missing parent folders; the error is the system error
// text. Folders made for a secret file are the user's alone (0700).
Status create_parent_folders(const std::filesystem::path& file,
                             FileSecrecy secrecy = FileSecrecy::kPlain);

// Creates the missing parent folders, then writes the file atomically.
// Fails with the system error text of the step that failed.
Status write_file_creating_parent(const std::filesystem::path& file, std::string_view bytes,
                                  FileSecrecy secrecy);

// Appends the bytes at the end of the file, creating it (mode 0666 less the
// umask) when missing. A link at the name is not written through, and a FIFO
// or device there is refused without waiting on it: a log's name in the state
// folder may have been taken by someone else's link or FIFO.
Status append_to_file(const std::filesystem::path& file, std::string_view bytes);

// Replaces the content of the regular file at `file` in place, creating it
// (mode 0666 less the umask) when missing. A link at the path is never written
// through, and a folder, FIFO or device is refused once open: the path was
// checked by its caller, and a link put there since must not carry the
// bytes elsewhere.
Status write_file_not_following_links(const std::filesystem::path& file, std::string_view bytes);

// A regular file opened for reading at chosen offsets (a log read from its
// end). A link at the path is not followed, and a folder, FIFO or device is
// refused once open, without waiting on it: a log name in a shared folder may
// have been taken by someone else's link or FIFO.
class ReadableFile {
 public:
  static Result<ReadableFile> open(const std::filesystem::path& file);

  enum class Output { kStandard, kErrors };
  // The file a running process writes its standard or error output to, as
  // the process holds it: the same file whatever was put at its name since,
  // and readable after the process ended. Refused when that output is no
  // regular file, or when someone besides this user may write to it
  // (another owner, write permission for its group or for others): what it
  // holds would not be the process's words alone.
  static Result<ReadableFile> open_output_of(ProcessId pid, Output output);

  ReadableFile(ReadableFile&&) noexcept;
  ReadableFile& operator=(ReadableFile&&) noexcept;
  ~ReadableFile();

  Result<std::uint64_t> size() const;
  // Up to `length` bytes from `offset`; fewer only at the end of the file.
  Result<std::string> read_at(std::uint64_t offset, std::size_t length) const;
  // The same into the caller's memory (a buffer reused across reads); the
  // count of bytes read.
  Result<std::size_t> read_into(std::uint64_t offset, char* into, std::size_t length) const;
  // Whether both are opened on one file: false for a file put at the first
  // one's name since it was opened, or when either cannot be asked.
  bool same_file_as(const ReadableFile& other) const;

 private:
  friend class AppendFile;
  explicit ReadableFile(int fd) : fd_(fd) {}
  // Opens what a process's descriptor entry under /proc leads to, under
  // open_output_of's rules.
  static Result<ReadableFile> open_held_output(const std::string& entry);
  int fd_ = -1;
};

}  // namespace qm::platform
