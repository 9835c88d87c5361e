#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    auto n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok();
}

// The permission bits to give a file entry: only those of a regular file
// made on Unix, less what the umask withholds.
std::optional<mode_t> unix_permissions(zip_t* archive, zip_uint64_t index, unsigned umask) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
      system != ZIP_OPSYS_UNIX)
    return std::nullopt;
  auto mode = static_cast<mode_t>(attributes >> 16);
  auto type = mode & S_IFMT;
  if (type != 0 && type != S_IFREG) return std::nullopt;
  return static_cast<mode_t>(mode & 0777 & ~umask);
}

// The bytes all entries may still unpack to, when there is a limit.
struct Budget {
  const std::optional<ZipLimit>& limit;
  std::uint64_t written = 0;

  Status take(std::size_t bytes) {
    if (limit && bytes > limit->bytes - written) return fail(limit->too_large);
    written += bytes;
    return ok();
  }
};

// The texts of a failed unpacking: the caller's wording, else the defaults.
struct ZipFailures {
  const ZipWording& wording;

  std::unexpected<std::string> operator()(ZipStep step, const std::string& subject,
                                          const std::string& cause,
                                          std::string default_text) const {
    if (wording) return fail(wording(step, subject, cause));
    return fail(std::move(default_text));
  }
};

Status write_entry(zip_file_t* entry, const fs::path& file, std::optional<mode_t> permissions,
                   Budget& budget, const ZipFailures& failure) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) {
    auto cause = system_error_text(error);
    return failure(ZipStep::kCreateFolder, path_text(file.parent_path()), cause,
                   "创建文件目录失败: " + cause);
  }
  // Nothing in the target is a link, since no entry makes one; a link that
  // appeared from elsewhere is still not written through.
  UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) {
    auto cause = last_system_error_text();
    return failure(ZipStep::kCreateFile, path_text(file), cause, "创建解压文件失败: " + cause);
  }
  auto write_failed = [&](const std::string& cause) {
    return failure(ZipStep::kWriteFile, path_text(file), cause, "写入解压文件失败: " + cause);
  };
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return write_failed(zip_file_strerror(entry));
    if (n == 0) break;
    QM_TRY_STATUS(budget.take(static_cast<std::size_t>(n)));
    if (auto written = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)); !written)
      return write_failed(written.error());
  }
  if (permissions && ::fchmod(out.get(), *permissions) != 0)
    return write_failed(last_system_error_text());
  return ok();
}

Result<Archive> open_archive(const fs::path& archive_path, const ZipFailures& failure) {
  int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    auto cause = last_system_error_text();
    return failure(ZipStep::kOpen, path_text(archive_path), cause, "打开 zip 资源失败: " + cause);
  }
  int code = 0;
  // On success the archive owns the descriptor and closes it.
  Archive archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(fd);
    auto cause = zip_error_text(code);
    return failure(ZipStep::kReadDirectory, path_text(archive_path), cause,
                   "解析 zip 资源失败: " + cause);
  }
  return archive;
}

}  // namespace

std::optional<fs::path> zip_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    auto part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  fs::path relative;
  for (auto part : parts) relative /= fs::path(std::string(part));
  return relative;
}

Result<std::uint64_t> zip_announced_size(const fs::path& archive_path) {
  ZipWording defaults;
  auto archive = QM_TRY(open_archive(archive_path, ZipFailures{defaults}));
  auto count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail("解析 zip 资源失败: {}", zip_strerror(archive.get()));
  std::uint64_t sum = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0)
      return fail("读取 zip 条目失败: {}", zip_strerror(archive.get()));
    if (!(stat.valid & ZIP_STAT_SIZE)) continue;
    // Sizes near 2^64 would wrap the sum; such an archive is full-size anyway.
    sum = stat.size > UINT64_MAX - sum ? UINT64_MAX : sum + stat.size;
  }
  return sum;
}

Status extract_zip(const fs::path& archive_path, const fs::path& target,
                   const ZipProgress& progress, const std::optional<ZipLimit>& limit,
                   const ZipWording& word_failure) {
  ZipFailures failure{word_failure};
  auto archive = QM_TRY(open_archive(archive_path, failure));
  Budget budget{limit};
  auto count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) {
    std::string cause = zip_strerror(archive.get());
    return failure(ZipStep::kReadDirectory, path_text(archive_path), cause,
                   "解析 zip 资源失败: " + cause);
  }
  auto total = static_cast<std::size_t>(count);
  auto read_failed = [&]() {
    std::string cause = zip_strerror(archive.get());
    return failure(ZipStep::kReadEntry, "", cause, "读取 zip 条目失败: " + cause);
  };
  // All names first: an archive refused for one of them leaves no files.
  std::vector<std::pair<std::string, fs::path>> names;
  names.reserve(total);
  for (std::size_t index = 0; index < total; ++index) {
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (!raw_name) return read_failed();
    std::string name(raw_name);
    auto relative = zip_entry_path(name);
    if (!relative) return failure(ZipStep::kUnsafeName, name, "", "zip 资源包含非法路径");
    names.emplace_back(std::move(name), std::move(*relative));
  }
  if (progress) progress(0, total);
  auto umask = current_umask();
  for (std::size_t index = 0; index < total; ++index) {
    Entry entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) return read_failed();
    const auto& [name, relative] = names[index];
    auto destination = relative.empty() ? target : target / relative;
    if (name.ends_with('/') || name.ends_with('\\')) {
      std::error_code error;
      fs::create_directories(destination, error);
      if (error) {
        auto cause = system_error_text(error);
        return failure(ZipStep::kCreateFolder, path_text(destination), cause,
                       "创建目录失败: " + cause);
      }
    } else {
      QM_TRY_STATUS(write_entry(entry.get(), destination,
                                unix_permissions(archive.get(), index, umask), budget, failure));
    }
    if (progress) progress(index + 1, total);
  }
  return ok();
}

}  // namespace qm::platform
