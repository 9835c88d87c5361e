/*
 * Unpacks a component archive and finds the folder in it that can be deployed. The file name alone
 * picks the route: ZIP archives go to the platform's extractor with a size limit and progress,
 * others to the system's `tar`. A staged extraction checks the room, unpacks into a work folder,
 * removes the earlier extraction, moves the work folder into its place and then looks for the
 * payload, so a failed unpacking leaves the earlier one as it was. Unpacking into a given folder
 * shares the check and the unpacking, without the swap or the search.
 */
#include "commands/packages/archive_extraction.h"

#include <fmt/format.h>

#include "base/text.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/package_timings.h"
#include "commands/packages/staging.h"
#include "commands/packages/trash_removal.h"
#include "platform/child_process.h"
#include "platform/disk_space.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "platform/zip_archive.h"

namespace qm::commands::packages {
namespace {

namespace fs = std::filesystem;

enum class ArchiveKind { kZip, kTarXz, kTarGz };

ArchiveKind archive_kind(const fs::path& archive) {
  auto name = archive.filename().native();
  // A name that is not valid UTF-8 is emptied, matches no ending and goes to `tar` as gzip, like
  // any unknown ending. Lower case makes "NODE.ZIP" a ZIP archive too.
  if (!is_valid_utf8(name)) name.clear();
  name = ascii_lower(name);
  if (name.ends_with(".zip")) return ArchiveKind::kZip;
  if (name.ends_with(".tar.xz")) return ArchiveKind::kTarXz;
  return ArchiveKind::kTarGz;
}

Status untar(const fs::path& archive, const fs::path& work, ArchiveKind kind) {
  // Run as root, tar would give the files the owners recorded in the archive.
  platform::ChildSpec launch{
      .program = "tar",
      .args = {"--no-same-owner", kind == ArchiveKind::kTarXz ? "-xJf" : "-xzf", archive.string(),
               "-C", work.string()}};
  // The context is for a `tar` that could not be run; one that ran and failed is reported by its
  // own error output below.
  auto outcome = QM_TRY_CONTEXT(platform::run_to_end(launch), "执行 tar 解压失败");
  if (outcome.exit_code != 0) return fail(clipped_text(trim(utf8_lossy(outcome.stderr_bytes))));
  return ok();
}

// Before anything is unpacked: what the archive's directory announces must
// fit under the limit and into the room left beside the staging folder.
// A directory that lies is caught by the limit while unpacking.
Status check_announced_size(const fs::path& archive, const fs::path& staging, std::uint64_t limit) {
  auto announced = QM_TRY(platform::zip_announced_size(archive));
  if (announced > limit) return fail(too_large_text(limit, archive));
  // When the free space cannot be read, this check is skipped and unpacking goes on. An announced
  // size equal to the room still passes.
  auto available = platform::available_space(staging);
  if (available && announced > *available)
    return fail("临时目录空间不足: 解压需要 {}，{} 的可用空间仅 {}", byte_size_text(announced),
                path_text(staging), byte_size_text(*available));
  return ok();
}

Status unzip(const fs::path& archive, const fs::path& work, std::optional<ProgressStep> progress,
             std::uint64_t limit) {
  std::uint8_t last = 0;
  // Reads `progress` without a test, so it may be called only when a step was given; both uses
  // below are behind that test. `last` remembers the percentage that progress_report_percent
  // compares with.
  auto report = [&](std::uint8_t percent) {
    last = percent;
    installer_progress(progress->step, percent, progress->label);
  };
  platform::ZipProgress on_entries;
  if (progress) {
    on_entries = [&](std::size_t done, std::size_t total) {
      if (done == 0) {
        report(0);
      } else if (auto percent = progress_report_percent(done, total, last)) {
        report(*percent);
      }
    };
  }
  QM_TRY_STATUS(platform::extract_zip(archive, work, on_entries,
                                      platform::ZipLimit{limit, too_large_text(limit, archive)}));
  // Reached only after a complete extraction, since a failure has already returned above.
  if (progress) report(100);
  return ok();
}

// A real folder directly below `extraction` that passes `test`; links are
// not taken, since one could lead out of the extraction.
std::optional<fs::path> payload_below(const fs::path& extraction, bool (*test)(const fs::path&)) {
  // A folder that cannot be listed counts as one without a payload, and payload_of then gives its
  // general error.
  auto entries = platform::list_folder(extraction);
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) {
    if (platform::tree_entry(entry, platform::FileLinks::kLeaveOut) != platform::TreeEntry::kFolder)
      continue;
    if (test(entry)) return entry;
  }
  return std::nullopt;
}

// Unpacks the archive into the existing folder `work`. What a ZIP archive
// announces was checked before (check_announced_size).
Status unpack(const ComponentDownload& download, const fs::path& work,
              std::optional<ProgressStep> progress) {
  auto kind = archive_kind(download.archive_path);
  if (kind == ArchiveKind::kZip)
    return unzip(download.archive_path, work, progress, package_timings().unpacked_archive_bytes);
  return untar(download.archive_path, work, kind);
}

Status check_room(const ComponentDownload& download, const fs::path& folder) {
  if (archive_kind(download.archive_path) != ArchiveKind::kZip) return ok();
  return check_announced_size(download.archive_path, folder,
                              package_timings().unpacked_archive_bytes);
}

}  // namespace

Result<fs::path> payload_of(const ComponentDownload& download, const fs::path& extraction) {
  // A component with neither name has no test and ends in the error below, whatever the archive
  // held.
  bool (*test)(const fs::path&) = nullptr;
  if (download.component == "openclaw") test = is_openclaw_payload;
  if (download.component == "node") test = has_node_exe;
  if (test) {
    // The extraction itself goes first. An archive holding `node-x/bin/node` fails here and is
    // answered with `node-x`, found one level down.
    if (test(extraction)) return extraction;
    if (auto below = payload_below(extraction, test)) return *below;
  }
  return fail("解压 {} 资源后未找到可部署目录: {}", download.component,
              path_text(download.archive_path));
}

std::string too_large_text(std::uint64_t limit, const fs::path& archive) {
  return fmt::format("资源包解压后超过上限 {}: {}", byte_size_text(limit), path_text(archive));
}

bool has_node_exe(const fs::path& folder) {
  return platform::path_exists(folder / "bin" / "node");
}

bool is_openclaw_payload(const fs::path& folder) {
  return platform::path_exists(folder / "openclaw.mjs") && platform::path_exists(folder / "dist") &&
         platform::path_exists(folder / "node_modules");
}

bool is_unpacked_by_the_manager(const fs::path& archive) {
  return archive_kind(archive) == ArchiveKind::kZip;
}

Result<fs::path> extract_archive(const ComponentDownload& download, const fs::path& staging,
                                 std::optional<ProgressStep> progress) {
  auto extraction = staging / "extract";
  // Comes before the work folder is made, so a refused archive leaves nothing to clean up.
  QM_TRY_STATUS(check_room(download, staging));
  auto work = QM_TRY(make_work_folder(staging, "extract", "创建包缓存目录失败"));
  if (auto unpacked = unpack(download, work, progress); !unpacked) {
    (void)remove_dir_via_trash(work);
    return fail(std::move(unpacked).error());
  }

  std::error_code error;
  // is_symlink looks at the link itself, so a link whose target is gone is cleared away as well
  // and cannot stand in the way of the move.
  if (platform::path_exists(extraction) || fs::is_symlink(extraction, error))
    QM_TRY_CONTEXT(platform::remove_entry_tree(extraction), "清理包缓存失败");
  // The earlier extraction is already removed here, so after a failed move the staging folder has
  // no `extract` until a later call succeeds.
  if (auto moved = platform::move_entry(work, extraction); !moved) {
    (void)remove_dir_via_trash(work);
    return fail("切换解压目录失败: {}", moved.error());
  }
  return payload_of(download, extraction);
}

Status unpack_into(const ComponentDownload& download, const fs::path& folder,
                   std::optional<ProgressStep> progress) {
  // Checked first, so a ZIP archive refused for its announced size leaves `folder` untouched.
  QM_TRY_STATUS(check_room(download, folder));
  return unpack(download, folder, progress);
}

}  // namespace qm::commands::packages
