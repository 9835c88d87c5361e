/*
 * Replaces a file as a whole: the bytes go to a temporary file in the target's own folder, are
 * synced, and a rename then puts them at the target's name, so a reader finds the old content or
 * the new. The stage functions differ in how they pick the folder and the mode, and meet in
 * stage_at; commit renames, revert undoes it, and the destructor removes the temporary names still
 * left. Names being written are listed in a set shared by the threads, which the cleanup of stale
 * files consults.
 */
#include "platform/atomic_file.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/linux/regular_file.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/secure_random.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

std::mutex probe_mutex;
AtomicWriteProbe probe;

// Copies the probe under the lock and calls it after the lock is released, so a probe may itself
// install another one without a deadlock.
void run_probe(AtomicWriteStage stage, const std::filesystem::path& target) {
  AtomicWriteProbe current;
  {
    std::lock_guard lock(probe_mutex);
    current = probe;
  }
  if (current) current(stage, target);
}

// Follows links, unlike mode_at: stage_through_link needs the mode of the file that a link leads
// to. With no file there and a umask of 022, the result is 0666 & ~022 = 0644.
mode_t mode_for(FileSecrecy secrecy, const std::filesystem::path& target) {
  if (secrecy == FileSecrecy::kSecret) return 0600;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  return 0666 & ~current_umask();
}

// Temporary files are named ".<target>.tmp-XXXXXX" (six random letters).
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempLetters = 6;

bool is_temp_name(std::string_view name) {
  // The shortest match has 2 + 5 + 6 = 13 characters: the dot, one letter of the target's name,
  // the marker and the six letters, as in ".a.tmp-Ab3dE9".
  if (!name.starts_with('.') || name.size() < 2 + kTempMarker.size() + kTempLetters) return false;
  auto letters = name.substr(name.size() - kTempLetters);
  for (char c : letters)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - kTempLetters - kTempMarker.size(), kTempMarker.size()) ==
         kTempMarker;
}

// A temporary file untouched for this long belongs to no live writer: one
// that writes keeps its time current, and a write takes far less. Another
// process of ours (the service host) may be writing a younger one.
constexpr std::chrono::seconds kStaleAfter{60};

// The temporary files this process is writing right now: another thread's
// write in the same folder is not stale.
std::mutex in_flight_mutex;
// Holds the folder's path text joined with the name, so an entry must be looked up and erased with
// the same spelling of the folder it was inserted with.
std::set<std::string> in_flight;

// Best effort: a folder that cannot be listed, or an entry that cannot be read, is passed over
// without an error, as a write does not depend on this cleanup.
void remove_stale_temp_files(int folder_fd, const std::filesystem::path& folder) {
  // Opens the folder anew instead of duplicating folder_fd: a duplicate would share its read
  // position, and closedir closes the descriptor handed to the listing.
  int listed_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed_fd < 0) return;
  DIR* listing = ::fdopendir(listed_fd);
  if (!listing) {
    ::close(listed_fd);
    return;
  }
  std::lock_guard lock(in_flight_mutex);
  while (auto* entry = ::readdir(listing)) {
    if (!is_temp_name(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (::time(nullptr) - info.st_mtime < kStaleAfter.count()) continue;
    // Age alone would not spare the link that commit keeps for a revert: it shares the replaced
    // file's modification time, which may be much older than the limit.
    if (in_flight.contains((folder / entry->d_name).string())) continue;
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

std::string temp_name_for(const std::string& target_name) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, kTempLetters> random{};
  (void)fill_secure_random(random);
  std::string name = "." + target_name + std::string(kTempMarker);
  // The remainder picks one of the 62 letters: a byte of 200 gives 200 % 62 = 14, the letter O.
  for (auto byte : random) name += kLetters[byte % kLetters.size()];
  return name;
}

// Makes a new entry under a fresh temporary name with `make` (answers an
// errno, 0 when made), listed as in flight in the same step, so a cleanup in
// another thread never sees it unlisted. The name made, or the error text.
template <typename Make>
Result<std::string> make_temp_entry(const std::filesystem::path& folder,
                                    const std::string& target_name, Make make) {
  // Only a name already taken is tried again, with a new name and the lock released in between;
  // other errors end the loop at once. `make` runs with in_flight_mutex held, so it must not call
  // anything that takes that lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = temp_name_for(target_name);
    std::lock_guard lock(in_flight_mutex);
    int error = make(name);
    if (error == EEXIST) continue;
    if (error != 0) return fail(system_error_text(error));
    in_flight.insert((folder / name).string());
    return name;
  }
  return fail(system_error_text(EEXIST));
}

void forget_in_flight(const std::filesystem::path& folder, const std::string& name) {
  std::lock_guard lock(in_flight_mutex);
  in_flight.erase((folder / name).string());
}

void sync_folder(int folder_fd) {
  ::fsync(folder_fd);
}

int open_folder_of(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  // A bare name such as "notes.txt" has an empty parent path, which open would refuse; it means
  // the current folder.
  if (folder.empty()) folder = ".";
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::filesystem::path folder_text_of(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// What a name in the folder holds now: the mode a new file there gets, or
// the refusal of a folder, FIFO or device, which a rename would replace.
Result<mode_t> mode_at(int folder_fd, const std::string& name) {
  // Stays the answer for a missing name and for a link: the rename replaces the link itself, so
  // its target's mode does not count.
  mode_t mode = 0666 & ~current_umask();
  struct stat existing {};
  if (::fstatat(folder_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // A rename would put the file in a FIFO's or device's place; the name is
    // someone else's then, not a file the caller may replace.
    if (S_ISDIR(existing.st_mode)) return fail(system_error_text(EISDIR));
    if (S_ISREG(existing.st_mode))
      mode = existing.st_mode & 07777;
    else if (!S_ISLNK(existing.st_mode))
      return fail(std::string(kNotRegularFileText));
  }
  return mode;
}

}  // namespace

void set_atomic_write_probe_for_tests(AtomicWriteProbe new_probe) {
  std::lock_guard lock(probe_mutex);
  probe = std::move(new_probe);
}

Result<HeldFolder> HeldFolder::open_beneath(const std::filesystem::path& root,
                                            const std::filesystem::path& below) {
  if (below.is_absolute()) return fail(system_error_text(EINVAL));
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  // Takes ownership before the walk, so each early return below closes the folder reached so far.
  HeldFolder held(fd, root);
  for (const auto& part : below) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail(system_error_text(EINVAL));
    // Opens one part at a time, relative to the folder already held. O_NOFOLLOW covers just the
    // last part of a path, so a single open of "a/b" would still follow a link at "a". The root
    // itself may be a link.
    int next = ::openat(held.fd_, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(last_system_error_text());
    ::close(std::exchange(held.fd_, next));
    held.path_ /= part;
  }
  return held;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<StagedFile> StagedFile::stage_at(int folder_fd, std::filesystem::path folder,
                                        std::string name, std::string_view bytes, unsigned mode) {
  // Takes over folder_fd first: from here each failure return closes it and removes the temporary
  // file through the destructor, so callers must not close it after this call.
  StagedFile staged(folder_fd, std::move(folder), std::move(name));
  remove_stale_temp_files(staged.folder_fd_, staged.folder_);
  int fd = -1;
  staged.temp_ = QM_TRY(make_temp_entry(staged.folder_, staged.name_, [&](const std::string& temp) {
    fd = ::openat(staged.folder_fd_, temp.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd < 0 ? errno : 0;
  }));
  UniqueFd file(fd);
  // The file is created with 0600, so nobody else can open it before its final mode is set; fchmod
  // also sets that mode exactly, where the mode given to open is cut by the umask.
  if (::fchmod(fd, mode) != 0) return fail(last_system_error_text());
  // Split so that a test can act on a partly written file: 5 bytes go out as 2, then 3.
  auto half = bytes.size() / 2;
  QM_TRY_STATUS(write_all(fd, bytes.substr(0, half)));
  run_probe(AtomicWriteStage::kHalfWritten, staged.target());
  QM_TRY_STATUS(write_all(fd, bytes.substr(half)));
  // Must come before the rename in commit, or a crash could leave the target's name on content
  // that never reached the disk.
  if (::fsync(fd) != 0) return fail(last_system_error_text());
  // Released first, so that the guard does not close the same number again; close is checked
  // because a write error may surface only here.
  if (::close(file.release()) != 0) return fail(last_system_error_text());
  return staged;
}

Result<StagedFile> StagedFile::stage(const std::filesystem::path& target, std::string_view bytes,
                                     FileSecrecy secrecy) {
  int folder_fd = open_folder_of(target);
  if (folder_fd < 0) return fail(last_system_error_text());
  auto name = target.filename().string();
  // Asked even for a secret file, whose mode is fixed: the call also refuses a folder, FIFO or
  // device at the name. Until stage_at takes the descriptor, a refusal must close it here.
  auto mode = mode_at(folder_fd, name);
  if (!mode) {
    ::close(folder_fd);
    return fail(mode.error());
  }
  return stage_at(folder_fd, folder_text_of(target), std::move(name), bytes,
                  secrecy == FileSecrecy::kSecret ? 0600 : *mode);
}

Result<StagedFile> StagedFile::stage_through_link(const std::filesystem::path& requested,
                                                  std::string_view bytes, FileSecrecy secrecy) {
  std::filesystem::path target = requested;
  std::error_code ignored;
  // With a link /a/conf to /b/conf, the temporary file is made in /b and renamed there, so the
  // link survives. A link that cannot be resolved leaves the requested path as the target, and the
  // rename then replaces the link.
  if (std::filesystem::is_symlink(requested, ignored)) {
    auto resolved = std::filesystem::weakly_canonical(requested, ignored);
    if (!ignored) target = resolved;
  }
  int folder_fd = open_folder_of(target);
  if (folder_fd < 0) return fail(last_system_error_text());
  return stage_at(folder_fd, folder_text_of(target), target.filename().string(), bytes,
                  mode_for(secrecy, target));
}

Result<StagedFile> StagedFile::stage_in(const HeldFolder& folder, const std::string& name,
                                        std::string_view bytes, FileSecrecy secrecy) {
  // The staged file closes its own descriptor, so it gets a duplicate; the held folder stays
  // usable and may be destroyed first.
  int folder_fd = ::fcntl(folder.fd_, F_DUPFD_CLOEXEC, 0);
  if (folder_fd < 0) return fail(last_system_error_text());
  auto mode = mode_at(folder_fd, name);
  if (!mode) {
    ::close(folder_fd);
    return fail(mode.error());
  }
  return stage_at(folder_fd, folder.path(), name, bytes,
                  secrecy == FileSecrecy::kSecret ? 0600 : *mode);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      kept_(std::exchange(other.kept_, {})),
      committed_(other.committed_),
      replaced_(other.replaced_) {}

// Before a commit temp_ is removed and the target stays untouched; after a revertible one kept_ is
// removed, which ends the chance to revert.
StagedFile::~StagedFile() {
  if (folder_fd_ < 0) return;
  for (auto* name : {&temp_, &kept_}) {
    if (name->empty()) continue;
    ::unlinkat(folder_fd_, name->c_str(), 0);
    forget_in_flight(folder_, *name);
  }
  ::close(folder_fd_);
}

Status StagedFile::commit(bool revertible) {
  // A repeated call, or one on a moved-from object, does nothing and succeeds.
  if (committed_ || temp_.empty()) return ok();
  run_probe(AtomicWriteStage::kBeforeRename, target());
  if (revertible) {
    // The replaced file stays reachable under a temporary name, which a
    // cleanup removes should this process die before it is dropped.
    auto kept = make_temp_entry(folder_, name_, [&](const std::string& name) {
      return ::linkat(folder_fd_, name_.c_str(), folder_fd_, name.c_str(), 0) == 0 ? 0 : errno;
    });
    if (kept) {
      kept_ = std::move(*kept);
      // Tells revert to put the old file back. When the name was missing (ENOENT) this stays
      // false, and revert deletes the new file instead.
      replaced_ = true;
    } else if (kept.error() != system_error_text(ENOENT)) {
      return fail(kept.error());
    }
  }
  if (::renameat(folder_fd_, temp_.c_str(), folder_fd_, name_.c_str()) != 0) {
    auto error = last_system_error_text();
    return fail(std::move(error));
  }
  forget_in_flight(folder_, temp_);
  // The name is gone after the rename; left set, it would make the destructor unlink whatever has
  // taken that name since.
  temp_.clear();
  committed_ = true;
  // The rename itself reaches the disk with the folder's entry.
  sync_folder(folder_fd_);
  return ok();
}

// Call it after commit(true), the form that records whether a file was replaced. A failure leaves
// committed_ set, so the call can be repeated.
Status StagedFile::revert() {
  if (!committed_) return ok();
  if (replaced_) {
    if (::renameat(folder_fd_, kept_.c_str(), folder_fd_, name_.c_str()) != 0)
      return fail(last_system_error_text());
    forget_in_flight(folder_, kept_);
    kept_.clear();
  } else if (::unlinkat(folder_fd_, name_.c_str(), 0) != 0) {
    return fail(last_system_error_text());
  }
  committed_ = false;
  sync_folder(folder_fd_);
  return ok();
}

Status write_file_atomically_through_link(const std::filesystem::path& requested,
                                          std::string_view bytes, FileSecrecy secrecy) {
  auto staged = QM_TRY(StagedFile::stage_through_link(requested, bytes, secrecy));
  return staged.commit();
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             FileSecrecy secrecy) {
  auto staged = QM_TRY(StagedFile::stage(target, bytes, secrecy));
  return staged.commit();
}

}  // namespace qm::platform
