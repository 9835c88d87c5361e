#pragma once
// Writing a file so that a reader, a crash or a full disk never sees it half
// written: the bytes go to a temporary file in the same folder, are flushed to
// the disk, and the temporary file is renamed over the target in one step.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace qm::platform {

enum class FileSecrecy {
  // A new file gets the usual mode (0666 less the umask); an existing one
  // keeps its mode.
  kPlain,
  // The file is readable and writable by the user only (0600), whatever mode
  // it had: tokens, keys.
  kSecret,
};

// Replaces (or creates) the entry named `target` with `bytes`. The parent
// folder must exist. A link at the name is replaced by the new file, never
// written through, so its target keeps its bytes: at a name only the manager
// writes, a link was put by someone else. Only a regular file or a link is
// replaced: a folder fails with EISDIR's text, a FIFO, device or socket with
// "不是普通文件". The file's mode follows `secrecy` (kPlain: a replaced file
// keeps its mode; a new one, a link's place included, gets 0666 less the
// umask). Fails with the system error text of the step that failed; the
// target is then unchanged and no temporary file is left behind. Temporary
// files that a killed writer left in the folder (a copy of the whole file,
// secrets included) are removed first, once they are a minute old.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             FileSecrecy secrecy);

// The same for openclaw.json alone, which users keep in a folder of dotfiles
// and link in: a link at the name is written where it points, so the link
// stays.
Status write_file_atomically_through_link(const std::filesystem::path& target,
                                          std::string_view bytes, FileSecrecy secrecy);

// A folder held open: what is written into it stays in it, whatever is put
// along its path later.
class HeldFolder {
 public:
  // Opens `root` (its own path as the system resolves it), then each
  // component of the relative `below` without following a link: a link (or
  // anything but a folder) below `root` fails with the system error text,
  // as do ".." and an absolute `below`.
  static Result<HeldFolder> open_beneath(const std::filesystem::path& root,
                                         const std::filesystem::path& below);
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&&) = delete;
  ~HeldFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend class StagedFile;
  HeldFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// A file's new bytes written to a temporary file beside it and flushed, put in
// place later: a save of several files puts each in place only once all were
// written, and can put back what it replaced when a later one fails. The
// rules of write_file_atomically apply. Dropped before commit(), the
// temporary file is removed and the target left as it was.
class StagedFile {
 public:
  static Result<StagedFile> stage(const std::filesystem::path& target, std::string_view bytes,
                                  FileSecrecy secrecy);
  // write_file_atomically_through_link's form.
  static Result<StagedFile> stage_through_link(const std::filesystem::path& target,
                                               std::string_view bytes, FileSecrecy secrecy);
  // The entry `name` (a plain name) of a held folder.
  static Result<StagedFile> stage_in(const HeldFolder& folder, const std::string& name,
                                     std::string_view bytes, FileSecrecy secrecy);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  // The target as named in messages.
  std::filesystem::path target() const { return folder_ / name_; }

  // Renames the temporary file over the target. With `revertible`, what it
  // replaced is kept (linked under a temporary name, removed when this is
  // dropped) for revert(). Fails with the system error text; the target is
  // then unchanged.
  Status commit(bool revertible = false);
  // Puts back what a revertible commit replaced: the old file, or no file
  // when there was none. Nothing to do before a commit.
  Status revert();

 private:
  StagedFile(int folder_fd, std::filesystem::path folder, std::string name)
      : folder_fd_(folder_fd), folder_(std::move(folder)), name_(std::move(name)) {}
  static Result<StagedFile> stage_at(int folder_fd, std::filesystem::path folder, std::string name,
                                     std::string_view bytes, unsigned mode);
  int folder_fd_ = -1;
  std::filesystem::path folder_;
  std::string name_;
  std::string temp_;  // the temporary file, until committed
  std::string kept_;  // what a revertible commit replaced
  bool committed_ = false;
  bool replaced_ = false;
};

// Fault injection for tests of crash safety: called with the temporary file's
// path after half of the bytes were written, and again just before the rename.
enum class AtomicWriteStage { kHalfWritten, kBeforeRename };
using AtomicWriteProbe = std::function<void(AtomicWriteStage, const std::filesystem::path& target)>;
void set_atomic_write_probe_for_tests(AtomicWriteProbe probe);

}  // namespace qm::platform
