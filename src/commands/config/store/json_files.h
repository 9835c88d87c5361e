#pragma once
// The manager's own JSON files: pretty-printed with two-space indentation,
// keys sorted, one line feed at the end, written atomically.

#include <filesystem>
#include <optional>

#include "base/json.h"
#include "base/result.h"
#include "platform/atomic_file.h"

namespace qm::commands::config {

// None when the file's metadata cannot be read; "读取文件失败 ({}): {}" and
// "解析 JSON 失败 ({}): {}" with the path and the cause (a FIFO or device is
// "不是普通文件", a link at the name ELOOP's text, a file past openclaw.json's
// bound "文件超过 <n> 字节").
Result<std::optional<Json>> read_json_file(const std::filesystem::path& file);

// Creates the parent folder ("创建目录失败 ({}): {}") and replaces the file
// at its name, a link there included ("写入文件失败 ({}): {}").
Status write_json_file(const std::filesystem::path& file, const Json& value,
                       platform::FileSecrecy secrecy = platform::FileSecrecy::kPlain);

}  // namespace qm::commands::config
