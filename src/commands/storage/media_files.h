#pragma once
// The files of the media folder (attachments and generated media that
// OpenClaw keeps): the list of the settings page, largest first, and the
// deletion of the files the user picked from it.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/storage/storage_records.h"

namespace qm::commands::storage {

// The extension of a file name: the text after its last dot, where a dot
// that starts the name does not count, with A to Z lowered; empty when there
// is none or it is not valid UTF-8.
std::string media_extension(std::string_view name);

// "图片", "视频", "音频", "文档", "压缩包" or "其他" by a lowered extension.
std::string_view media_category(std::string_view extension);

// Whether `a` is listed before `b`: larger first, then newer first (a file
// with a time before one without), then by relative path, byte for byte.
bool media_file_order(const MediaFileEntry& a, const MediaFileEntry& b);

// Every file below the media folder, links neither listed nor followed.
// Never fails: a missing or unreadable folder lists nothing.
Result<StorageMediaOverview> get_storage_media_overview();

// Deletes the files named by paths relative to the media folder ("/" or "\"
// between names), one after the other. Each name must be a plain name (not
// empty, ".", "..", or a drive prefix) and the file's folder, links resolved,
// must lie in the media folder: else "媒体文件路径非法: {}" with the path as
// given, the files before it staying deleted. A missing path, a folder or a
// link is skipped and not counted. Answers "已删除 {} 个媒体文件".
Result<std::string> delete_storage_media_files(const std::vector<std::string>& relative_paths);

}  // namespace qm::commands::storage
