#pragma once
// Unpacking a downloaded component archive into `extract` of a staging
// folder: into a fresh work folder first, which takes the place of an earlier
// extraction only when complete. ZIP archives are unpacked by the manager
// (see platform/zip_archive.h for what is refused), .tar.xz and every other
// name by the system's `tar`, which never hands the archive's owners on.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "commands/packages/download.h"

namespace qm::commands::packages {

// Unpacks the archive and answers the folder that holds the component's
// payload: the extraction folder itself, or one real folder directly below
// it. Progress is reported for ZIP archives only. A ZIP archive that unpacks
// to more than the installer's limit ("资源包解压后超过上限 {}: {}"), or that
// announces more than the temporary folder's file system has room for
// ("临时目录空间不足: ..."), is refused, and what it wrote is removed.
Result<std::filesystem::path> extract_archive(const ComponentDownload& download,
                                              const std::filesystem::path& staging,
                                              std::optional<ProgressStep> progress);

// Unpacks the archive into the existing, empty folder `folder` itself (a
// ZIP archive's room asked of its file system, as above). On a failure
// `folder` holds what was written; the caller removes it.
Status unpack_into(const ComponentDownload& download, const std::filesystem::path& folder,
                   std::optional<ProgressStep> progress);

// The folder of a complete extraction that holds the component's payload:
// the extraction itself or one real folder directly below it, else
// "解压 {} 资源后未找到可部署目录: {}".
Result<std::filesystem::path> payload_of(const ComponentDownload& download,
                                         const std::filesystem::path& extraction);

// Whether the manager unpacks the archive itself (a ZIP archive, whose
// entries never become links) rather than the system's `tar`.
bool is_unpacked_by_the_manager(const std::filesystem::path& archive);

// The refusal of an archive that would unpack to more than `limit` bytes.
std::string too_large_text(std::uint64_t limit, const std::filesystem::path& archive);

// The Node runtime: the folder holds `bin/node`.
bool has_node_exe(const std::filesystem::path& folder);
// OpenClaw: the folder holds `openclaw.mjs`, `dist` and `node_modules`.
bool is_openclaw_payload(const std::filesystem::path& folder);

}  // namespace qm::commands::packages
