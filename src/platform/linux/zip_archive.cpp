#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/linux/copied_permissions.h"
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
  return static_cast<mode_t>(copied_permissions(mode) & ~umask);
}

// The bytes all entries may still unpack to, when there is a limit; shared
// by the threads of one unpacking.
struct Budget {
  const std::optional<ZipLimit>& limit;
  std::atomic<std::uint64_t> written = 0;

  Status take(std::size_t bytes) {
    if (!limit) return ok();
    auto before = written.fetch_add(bytes);
    if (before > limit->bytes || bytes > limit->bytes - before) return fail(limit->too_large);
    return ok();
  }
};

ZipProbe& write_probe() {
  static ZipProbe probe;
  return probe;
}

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

// One buffer per thread for all the entries it unpacks.
constexpr std::size_t kBufferBytes = 256 * 1024;

// `parent_made`: the entry's folder was made before (the parallel unpacking
// makes every folder first), so the only checks per file are the system's.
Status write_entry(zip_file_t* entry, const fs::path& file, std::optional<mode_t> permissions,
                   Budget& budget, const ZipFailures& failure, bool parent_made = false) {
  if (!parent_made) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) {
      auto cause = system_error_text(error);
      return failure(ZipStep::kCreateFolder, path_text(file.parent_path()), cause,
                     "创建文件目录失败: " + cause);
    }
  }
  auto write_failed = [&](const std::string& cause) {
    return failure(ZipStep::kWriteFile, path_text(file), cause, "写入解压文件失败: " + cause);
  };
  if (write_probe())
    if (auto injected = write_probe()(file); !injected) return write_failed(injected.error());
  // Nothing in the target is a link, since no entry makes one; a link that
  // appeared from elsewhere is still not written through. A new file gets
  // its permissions as it is made (the umask applied by the system, as
  // unix_permissions does); one already there keeps its own until the fchmod.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd out(::open(file.c_str(), kFlags | O_EXCL, permissions ? (*permissions | 0600) : 0666));
  bool made = static_cast<bool>(out);
  if (!out && errno == EEXIST) out = UniqueFd(::open(file.c_str(), kFlags | O_TRUNC, 0666));
  if (!out) {
    auto cause = last_system_error_text();
    return failure(ZipStep::kCreateFile, path_text(file), cause, "创建解压文件失败: " + cause);
  }
  thread_local std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
  for (;;) {
    auto n = zip_fread(entry, buffer.get(), kBufferBytes);
    if (n < 0) return write_failed(zip_file_strerror(entry));
    if (n == 0) break;
    QM_TRY_STATUS(budget.take(static_cast<std::size_t>(n)));
    if (auto written = write_all(out.get(), buffer.get(), static_cast<std::size_t>(n)); !written)
      return write_failed(written.error());
  }
  // Made with the owner's read and write (to be written at all), a file
  // whose entry withholds them gets its own bits now; as does one that was
  // there.
  bool settled = permissions && made && (*permissions & 0600) == 0600;
  if (permissions && !settled && ::fchmod(out.get(), *permissions) != 0)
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

namespace {

// An entry of the archive: its stored name and where it lands.
struct Planned {
  std::string name;
  fs::path destination;
  bool folder;
};

// The unpacking in directory order, one entry after the other.
Status unpack_in_order(zip_t* archive, const std::vector<Planned>& plan, Budget& budget,
                       const ZipFailures& failure, const ZipProgress& progress) {
  auto umask = current_umask();
  for (std::size_t index = 0; index < plan.size(); ++index) {
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
      std::string cause = zip_strerror(archive);
      return failure(ZipStep::kReadEntry, "", cause, "读取 zip 条目失败: " + cause);
    }
    const auto& planned = plan[index];
    if (planned.folder) {
      std::error_code error;
      fs::create_directories(planned.destination, error);
      if (error) {
        auto cause = system_error_text(error);
        return failure(ZipStep::kCreateFolder, path_text(planned.destination), cause,
                       "创建目录失败: " + cause);
      }
    } else {
      QM_TRY_STATUS(write_entry(entry.get(), planned.destination,
                                unix_permissions(archive, index, umask), budget, failure));
    }
    if (progress) progress(index + 1, plan.size());
  }
  return ok();
}

// The folders to make before the files go in, parents first; none when two
// entries land at one place or a file lands where a folder must be: such an
// archive is unpacked in order, where the later entry decides.
std::optional<std::vector<fs::path>> folders_of_a_plain_layout(const std::vector<Planned>& plan,
                                                               const fs::path& target) {
  std::set<fs::path> folders;
  std::set<fs::path> files;
  for (const auto& planned : plan) {
    if (planned.folder) {
      folders.insert(planned.destination);
    } else if (!files.insert(planned.destination).second) {
      return std::nullopt;
    }
    for (auto parent = planned.destination.parent_path(); parent != target && !parent.empty();
         parent = parent.parent_path())
      if (!folders.insert(parent).second) break;
  }
  for (const auto& file : files)
    if (folders.contains(file) || file == target) return std::nullopt;
  return std::vector<fs::path>(folders.begin(), folders.end());
}

// The files spread over a few threads, each with its own reader of the
// archive, taking the entries in directory order in small runs. Any failure
// stops them; the caller then unpacks in order, which meets the same failure
// at the same entry and words it as an unpacking in order would.
bool unpack_in_parallel(const fs::path& archive_path, const std::vector<Planned>& plan,
                        const std::vector<fs::path>& folders, Budget& budget,
                        const ZipFailures& failure, const std::function<void()>& entry_done,
                        unsigned threads) {
  for (const auto& folder : folders) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return false;
  }
  for (const auto& planned : plan)
    if (planned.folder) entry_done();
  constexpr std::size_t kRun = 16;
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  auto umask = current_umask();
  auto work = [&] {
    auto archive = open_archive(archive_path, failure);
    if (!archive) {
      failed = true;
      return;
    }
    while (!failed) {
      auto first = next.fetch_add(kRun);
      if (first >= plan.size()) return;
      for (auto index = first; index < std::min(first + kRun, plan.size()) && !failed; ++index) {
        const auto& planned = plan[index];
        if (planned.folder) continue;
        Entry entry(zip_fopen_index(archive->get(), index, 0));
        if (!entry ||
            !write_entry(entry.get(), planned.destination,
                         unix_permissions(archive->get(), index, umask), budget, failure, true)) {
          failed = true;
          return;
        }
        entry_done();
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (auto& worker : workers) worker.join();
  return !failed;
}

// Below this many entries the threads cost more than they save.
constexpr std::size_t kParallelEntries = 256;

}  // namespace

Status extract_zip(const fs::path& archive_path, const fs::path& target,
                   const ZipProgress& progress, const std::optional<ZipLimit>& limit,
                   const ZipWording& word_failure) {
  ZipFailures failure{word_failure};
  auto archive = QM_TRY(open_archive(archive_path, failure));
  auto count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) {
    std::string cause = zip_strerror(archive.get());
    return failure(ZipStep::kReadDirectory, path_text(archive_path), cause,
                   "解析 zip 资源失败: " + cause);
  }
  auto total = static_cast<std::size_t>(count);
  // All names first: an archive refused for one of them leaves no files.
  std::vector<Planned> plan;
  plan.reserve(total);
  for (std::size_t index = 0; index < total; ++index) {
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (!raw_name) {
      std::string cause = zip_strerror(archive.get());
      return failure(ZipStep::kReadEntry, "", cause, "读取 zip 条目失败: " + cause);
    }
    std::string name(raw_name);
    auto relative = zip_entry_path(name);
    if (!relative) return failure(ZipStep::kUnsafeName, name, "", "zip 资源包含非法路径");
    bool folder = name.ends_with('/') || name.ends_with('\\');
    auto destination = relative->empty() ? target : target / *relative;
    plan.push_back({std::move(name), std::move(destination), folder});
  }
  if (progress) progress(0, total);

  // Progress only ever grows: an unpacking in order after a parallel one
  // that stopped reports again from where that one had come.
  std::mutex reporting;
  std::size_t reported = 0;
  auto report = [&](std::size_t done) {
    std::lock_guard lock(reporting);
    if (done <= reported) return;
    reported = done;
    if (progress) progress(done, total);
  };
  unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  if (total >= kParallelEntries && threads > 1) {
    if (auto folders = folders_of_a_plain_layout(plan, target)) {
      Budget budget{limit};
      std::atomic<std::size_t> done = 0;
      auto entry_done = [&] { report(done.fetch_add(1) + 1); };
      if (unpack_in_parallel(archive_path, plan, *folders, budget, failure, entry_done, threads))
        return ok();
    }
  }
  Budget budget{limit};
  return unpack_in_order(archive.get(), plan, budget, failure,
                         [&](std::size_t done, std::size_t) { report(done); });
}

void set_zip_write_probe_for_tests(ZipProbe probe) {
  write_probe() = std::move(probe);
}

}  // namespace qm::platform
