#pragma once
// The check that a descriptor opened without following links and without
// waiting is a regular file, shared by the log readers and the truncation.

#include <string_view>

#include "base/result.h"

namespace qm::platform {

inline constexpr std::string_view kNotRegularFileText = "不是普通文件";

// Fails with EISDIR's text for a folder, with kNotRegularFileText for a FIFO,
// device or socket, with the system error when the status cannot be read.
Status check_regular_file(int fd);

}  // namespace qm::platform
