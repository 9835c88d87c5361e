#pragma once
// Streaming a resource to a file: the body goes to a temporary file beside the
// target (name, ".download-", 16 hex digits) as it arrives, is flushed to the
// disk, and only then replaces the target. A failed download leaves an
// earlier target untouched and removes its temporary file: nothing resumes a
// download, so a part of one would only hold the disk (after a full disk,
// the next try would fail at once).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http_client.h"

namespace qm::commands::packages {

// The progress bar a long step reports under: its identifier ("node-download")
// and the sentence shown beside it.
struct ProgressStep {
  std::string_view step;
  std::string_view label;
};

// A downloaded component archive in the package cache.
struct ComponentDownload {
  std::filesystem::path archive_path;
  std::string component;  // "node" or "openclaw"
  bool from_mirror = false;
};

// The percent to report for `done` of `total` when the last report was
// `last`: 100 once complete, otherwise only a growth of at least 5 points
// since the last report; none when nothing is to be reported. A total of 0 is
// complete.
std::optional<std::uint8_t> progress_report_percent(std::uint64_t done, std::uint64_t total,
                                                    std::uint8_t last);

// "512 字节", "3.0 KiB", "256.0 MiB", "1.5 GiB": a size in an error text.
std::string byte_size_text(std::uint64_t bytes);

// Deletes the file when its metadata can be read: "删除文件失败 ({}): {}".
Status remove_file_if_exists(const std::filesystem::path& file);

// A request that reached no server at `url` (its name did not resolve, no
// connection, no answer in time), in the user's words with where a mirror is
// set: "无法连接安装源 {host}（{reason}）。请检查网络，或在 {manager-settings.json}
// 的 installer.offlineManifestUrl 中设置安装镜像"; none for other failures.
std::optional<std::string> unreachable_source_text(std::string_view url,
                                                   const platform::HttpError& error);

// Downloads `url` into `target`, reporting 0, the thinned percents (when the
// length is announced) and 100 under `progress`. Errors: "创建下载客户端失败: {}",
// "请求下载资源失败: {}", "下载资源失败: {}" (a 4xx or 5xx answer),
// "创建下载目录失败: {}", "下载目录空间不足: ..." (an announced length
// larger than the room left, before anything is written), "创建下载文件失败: {}",
// "写入下载文件失败: {}", "读取下载数据失败: {}", "落盘下载文件失败: {}", "保存下载文件失败: {}".
// Addresses in them carry no user name or password.
Status download_to_file(const std::string& url, const std::filesystem::path& target,
                        std::optional<ProgressStep> progress);

}  // namespace qm::commands::packages
