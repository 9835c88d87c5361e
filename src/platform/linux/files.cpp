/*
 * Reads, writes and identifies files through POSIX descriptors, turning errno into the text of a
 * failed result. The append, overwrite and ReadableFile paths open first and then pass the
 * descriptor to check_regular_file, so the file checked is the very file used afterwards. They
 * open with O_NONBLOCK so that a FIFO cannot hold them up before that check. A ReadableFile owns
 * its descriptor and reads at explicit offsets, so it keeps no reading position.
 */
#include "platform/files.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/regular_file.h"
#include "platform/linux/write_all.h"
#include "platform/system_error.h"

namespace qm::platform {

// Follows links and does not check the kind of file. It reads until end of file instead of
// trusting a size, so it also suits /proc files, which report a size of 0.
Result<std::string> read_whole_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  std::string bytes;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close, which may overwrite errno.
      auto error = last_system_error_text();
      ::close(fd);
      return fail(std::move(error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Follows links, so a link has the identity of the file it leads to. Size and modification time
// are included, so the result changes when the same inode is rewritten with another length or
// time.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{
      .device = static_cast<std::uint64_t>(info.st_dev),
      .inode = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size),
      .modified_ns =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The umask() call can read the mask only by replacing it, which would affect files other threads
// create meanwhile; /proc shows it without a change. The digits are octal, so "0022" gives 18, and
// stoul skips the tab before them. If the line is not found, 022 is assumed.
unsigned current_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:"))
      return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

Status check_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_system_error_text());
  // Linux opens a folder for reading; its reads would fail later instead.
  if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFileText));
  return ok();
}

// Follows links: a dangling link counts as absent, and so does a path that cannot be examined.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

Status create_parent_folders(const std::filesystem::path& file, FileSecrecy secrecy) {
  // Gathered from the innermost folder outwards and created in reverse: for /a/b/c/f with only /a
  // present, the list is /a/b/c, /a/b, and /a/b is made first.
  std::vector<std::filesystem::path> missing;
  for (auto folder = file.parent_path(); !folder.empty() && !path_exists(folder);
       folder = folder.parent_path()) {
    missing.push_back(folder);
    // The root is its own parent, so the loop would not end there by itself.
    if (folder.parent_path() == folder) break;
  }
  // The mode applies just to folders made here, less the umask; folders that already exist keep
  // theirs.
  mode_t mode = secrecy == FileSecrecy::kSecret ? 0700 : 0777;
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    // Another process may have made the folder since the check, which is as good as making it
    // here.
    if (::mkdir(folder->c_str(), mode) != 0 && errno != EEXIST)
      return fail(last_system_error_text());
  }
  return ok();
}

Status write_file_creating_parent(const std::filesystem::path& file, std::string_view bytes,
                                  FileSecrecy secrecy) {
  QM_TRY_STATUS(create_parent_folders(file, secrecy));
  return write_file_atomically(file, bytes, secrecy);
}

Status append_to_file(const std::filesystem::path& file, std::string_view bytes) {
  int fd =
      ::open(file.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_system_error_text());
  if (auto regular = check_regular_file(fd); !regular) {
    ::close(fd);
    return regular;
  }
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return fail(last_system_error_text());
  return ok();
}

// Rewrites the file in place, so it keeps its inode and mode, but a failed write leaves it empty
// or cut short. It is emptied only after the check, not by O_TRUNC at opening.
Status write_file_not_following_links(const std::filesystem::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
  if (fd < 0) return fail(last_system_error_text());
  auto give_up = [fd](std::string error) {
    ::close(fd);
    return fail(std::move(error));
  };
  if (auto regular = check_regular_file(fd); !regular) return give_up(regular.error());
  if (::ftruncate(fd, 0) != 0) return give_up(last_system_error_text());
  if (auto written = write_all(fd, bytes); !written) return give_up(written.error());
  if (::close(fd) != 0) return fail(last_system_error_text());
  return ok();
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  if (auto regular = check_regular_file(fd); !regular) {
    ::close(fd);
    return fail(regular.error());
  }
  return ReadableFile(fd);
}

Result<ReadableFile> ReadableFile::open_output_of(ProcessId pid, Output output) {
  return open_held_output("/proc/" + std::to_string(pid) +
                          (output == Output::kStandard ? "/fd/1" : "/fd/2"));
}

Result<ReadableFile> ReadableFile::open_held_output(const std::string& entry) {
  // The descriptor's entry leads to the file itself, also to one renamed or
  // deleted since: it is the one link that is followed.
  int fd = ::open(entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  // Owned from here on, so each early return below closes the descriptor.
  ReadableFile file(fd);
  QM_TRY_STATUS(check_regular_file(fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_system_error_text());
  // Accepts only a file of the effective user that neither group nor others may write: mode 0644
  // passes, 0664 does not.
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fail("其他用户也可写入这个文件");
  return file;
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its descriptor and then keep the
  // stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint64_t> ReadableFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return fail(last_system_error_text());
  return static_cast<std::uint64_t>(info.st_size);
}

// Compares device and inode together, since inode numbers repeat across file systems. If either
// file cannot be examined, the answer is false.
bool ReadableFile::same_file_as(const ReadableFile& other) const {
  struct stat mine {};
  struct stat theirs {};
  if (::fstat(fd_, &mine) != 0 || ::fstat(other.fd_, &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// The result is shorter than asked when the file ends first: 4 bytes at offset 8 of a 10-byte file
// give 2, and an offset past the end gives an empty string.
Result<std::string> ReadableFile::read_at(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  auto filled = QM_TRY(read_into(offset, bytes.data(), length));
  bytes.resize(filled);
  return bytes;
}

Result<std::size_t> ReadableFile::read_into(std::uint64_t offset, char* into,
                                            std::size_t length) const {
  std::size_t filled = 0;
  while (filled < length) {
    // A single pread may return less than asked, so the loop continues behind what has arrived,
    // until the buffer is full or the file ends.
    ssize_t n = ::pread(fd_, into + filled, length - filled, static_cast<off_t>(offset + filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace qm::platform
