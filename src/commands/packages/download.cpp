/*
 * Streams one URL into a file through a receiver driven by the HTTP client. The head is vetted and
 * a temporary file opened, body chunks are appended and counted, and download_to_file then either
 * moves the result into place or discards it. The writer holds the state of a single download, so
 * each call makes its own. The free functions word sizes and connection failures, thin out
 * progress reports and delete files.
 */
#include "commands/packages/download.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/package_timings.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/output_file.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"

namespace qm::commands::packages {
namespace {

namespace fs = std::filesystem;

fs::path temporary_download_path(const fs::path& target) {
  auto name = target.filename().native();
  // The name goes into formatted text, so an empty one or one that is not valid UTF-8 gives way to
  // a plain word.
  if (name.empty() || !is_valid_utf8(name)) name = "package";
  std::random_device device;
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  // Staying in the target's folder lets finish() rename the file instead of copying it between
  // file systems.
  return target.parent_path() / fmt::format("{}.download-{:016x}", name, random);
}

// Writes the body of an accepted answer to the temporary file.
class DownloadWriter : public platform::HttpReceiver {
 public:
  DownloadWriter(const fs::path& target, std::optional<ProgressStep> progress)
      : target_(target), progress_(progress) {}

  Status on_head(const platform::HttpResponseHead& head) override {
    if (head.status >= 400 && head.status <= 599)
      return fail("下载资源失败: {}", platform::http_status_error_text(head));
    expected_ = head.content_length;
    QM_TRY_CONTEXT(platform::create_parent_folders(target_), "创建下载目录失败");
    // Asked after the folder is made, so there is an existing folder to measure, and before the
    // temporary file exists.
    QM_TRY_STATUS(check_room());
    // Stored before the file is created, so discard() knows the name even if a later step fails.
    temporary_ = temporary_download_path(target_);
    QM_TRY_STATUS(remove_file_if_exists(temporary_));
    file_ = QM_TRY_CONTEXT(platform::OutputFile::create(temporary_), "创建下载文件失败");
    report(0);
    return ok();
  }

  Status on_data(std::string_view bytes) override {
    QM_TRY_CONTEXT(file_->write(bytes), "写入下载文件失败");
    received_ += bytes.size();
    // Without an announced length there is no percentage to compute, and only 0 and 100 are
    // reported.
    if (progress_ && expected_) {
      if (auto percent = progress_report_percent(received_, *expected_, last_)) report(*percent);
    }
    return ok();
  }

  // After the whole body: flushed, closed and put in place of the target.
  Status finish() {
    // The content must be on disk before the rename gives it the target's name.
    QM_TRY_CONTEXT(file_->sync(), "落盘下载文件失败");
    file_.reset();
    QM_TRY_STATUS(remove_file_if_exists(target_));
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) return fail("保存下载文件失败: {}", platform::system_error_text(error));
    // The temporary name no longer exists; clearing it leaves a later discard() nothing to delete.
    temporary_.clear();
    report(100);
    return ok();
  }

  // After a failure: the temporary file closed and removed, whatever it holds.
  void discard() {
    file_.reset();
    // The name is still empty when on_head failed early. A failed removal is ignored so that the
    // caller gets the download's own error.
    if (!temporary_.empty()) (void)remove_file_if_exists(temporary_);
    temporary_.clear();
  }

 private:
  // An announced length that the target's file system cannot hold is refused
  // before a byte is written. An unknown length, or a file system that does
  // not say, is left to the writes.
  Status check_room() const {
    if (!expected_) return ok();
    auto folder = target_.parent_path();
    auto available = platform::available_space(folder);
    if (!available || *expected_ <= *available) return ok();
    return fail("下载目录空间不足: 下载需要 {}，{} 的可用空间仅 {}", byte_size_text(*expected_),
                path_text(folder), byte_size_text(*available));
  }

  void report(std::uint8_t percent) {
    if (!progress_) return;
    // Remembered as the base from which the next 5-point step is measured.
    last_ = percent;
    installer_progress(progress_->step, percent, progress_->label);
  }

  fs::path target_;
  // Holds views only: the step and label texts must outlive the writer.
  std::optional<ProgressStep> progress_;
  std::optional<std::uint64_t> expected_;
  fs::path temporary_;
  std::optional<platform::OutputFile> file_;
  std::uint64_t received_ = 0;
  std::uint8_t last_ = 0;
};

}  // namespace

std::string byte_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  if (bytes < kKiB) return fmt::format("{} 字节", bytes);
  auto value = static_cast<double>(bytes);
  if (bytes < kKiB * kKiB) return fmt::format("{:.1f} KiB", value / kKiB);
  if (bytes < kKiB * kKiB * kKiB) return fmt::format("{:.1f} MiB", value / (kKiB * kKiB));
  return fmt::format("{:.1f} GiB", value / (kKiB * kKiB * kKiB));
}

std::optional<std::uint8_t> progress_report_percent(std::uint64_t done, std::uint64_t total,
                                                    std::uint8_t last) {
  if (total == 0) return 100;
  double rounded = std::round(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  // Clamped before the cast because `done` may exceed `total`: 300 of 100 gives 255 here and is
  // shown as 100.
  auto raw = static_cast<unsigned>(std::clamp(rounded, 0.0, 255.0));
  auto shown = static_cast<std::uint8_t>(std::min(raw, 100u));
  // With `last` at 10 the threshold is 15: 144 of 1000 rounds to 14 and stays silent, 146 rounds
  // to 15 and is reported. From 96 on, only 100 gets through.
  auto threshold = std::min(static_cast<unsigned>(last) + 5, 255u);
  if (raw >= 100) return shown;
  if (shown >= threshold) return shown;
  return std::nullopt;
}

Status remove_file_if_exists(const fs::path& file) {
  std::error_code error;
  // Looks at a link itself, so a dangling link is found and removed too. An unreadable status
  // counts as nothing to delete.
  auto status = fs::symlink_status(file, error);
  if (error || !fs::exists(status)) return ok();
  // A false result without an error means the file vanished in the meantime, which is success.
  if (!fs::remove(file, error) && error)
    return fail("删除文件失败 ({}): {}", path_text(file), platform::system_error_text(error));
  return ok();
}

std::optional<std::string> unreachable_source_text(std::string_view url,
                                                   const platform::HttpError& error) {
  if (error.stage != platform::HttpFailure::kRequest) return std::nullopt;
  std::string_view reason;
  switch (error.cause) {
    case platform::HttpCause::kNameResolution:
      reason = "无法解析主机名";
      break;
    case platform::HttpCause::kConnection:
      reason = "无法建立连接";
      break;
    case platform::HttpCause::kTimedOut:
      reason = "连接超时";
      break;
    case platform::HttpCause::kSecureConnection:
    // These get no text here; download_to_file falls back to the client's own error text.
    case platform::HttpCause::kOther:
      return std::nullopt;
  }
  return fmt::format(
      "无法连接安装源 {}（{}）。请检查网络，或在 {} 的 installer.offlineManifestUrl 中设置安装镜像",
      platform::url_host(url).value_or(std::string(url)), reason,
      shell::manager_settings_path().string());
}

Status download_to_file(const std::string& url, const fs::path& target,
                        std::optional<ProgressStep> progress) {
  auto timings = package_timings();
  DownloadWriter writer(target, progress);
  auto fetched = platform::http_get(
      url, {.connect = timings.download_connect, .total = timings.download_total}, writer);
  if (!fetched) {
    writer.discard();
    auto& error = fetched.error();
    switch (error.stage) {
      case platform::HttpFailure::kClient:
        return fail("创建下载客户端失败: {}", error.text);
      case platform::HttpFailure::kRequest:
        return fail("请求下载资源失败: {}",
                    unreachable_source_text(url, error).value_or(error.text));
      case platform::HttpFailure::kBody:
        return fail("读取下载数据失败: {}", error.text);
      case platform::HttpFailure::kReceiver:
        // Passed on without a prefix, since the writer's errors are already fully worded.
        return fail(error.text);
    }
  }
  auto finished = writer.finish();
  // Flushing, removing the old target or renaming may have failed, with the temporary file still
  // there.
  if (!finished) writer.discard();
  return finished;
}

}  // namespace qm::commands::packages
