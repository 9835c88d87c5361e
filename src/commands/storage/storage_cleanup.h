#pragma once
// The storage overview of the settings page and the cleaning of its four
// clearable rows. Neither runs `openclaw` nor writes openclaw.json.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/storage/storage_records.h"

namespace qm::commands::storage {

// The eight rows in their fixed order: "logs", "package-cache",
// "temp-files", "download-temp" (clearable), "skills-overview",
// "memory-overview", "media-overview", "workspace-overview". Never fails:
// what cannot be read counts as empty. The reclaimable total counts the
// partial downloads once: they lie in the package cache folder, whose row
// holds them already.
Result<StorageCleanupOverview> get_storage_cleanup_overview();

// Cleans one clearable row by its exact id: "logs" ("已清空运行日志"),
// "package-cache" ("已清理下载缓存"), "temp-files" ("已清理 {} 个临时安装目录"),
// "download-temp" ("已清理 {} 个残留下载临时文件"); anything else fails with
// "不支持的清理目标: {}". The first failed removal is the error; what was
// removed before it stays removed.
Result<std::string> clear_storage_cleanup_target(const std::string& target);

// The same with the folder of OpenClaw's runtime logs given ("logs" empties
// the newest one there too): tests give one of their own.
Result<std::string> clear_cleanup_target(
    const std::string& target, const std::optional<std::filesystem::path>& runtime_log_folder);

// The default workspace folder the overview measures: `workspace` of the
// state folder unless `agents.defaults.workspace` names an absolute folder or
// one below "~/".
std::filesystem::path default_workspace_folder();

}  // namespace qm::commands::storage
