#pragma once
// The page's commands that show and save the whole configuration, hand out the
// gateway token, and find a starting path for the native file pickers.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// The effective configuration, cleaned.
Result<Json> get_config();

// Saves the page's whole document (with `meta.manager`), switches keep-awake
// and refreshes a running gateway; answers "配置已保存".
Result<std::string> save_config(const Json& config);

// The configured gateway token's value (a `${NAME}` resolved as OpenClaw
// resolves it, failing as shell::resolve_config_text fails; the file keeps the
// reference); creates, saves and answers a new one when there is none.
Result<std::string> get_or_create_gateway_token();

// A sensible starting path for a picker, or null. Never fails.
Result<std::optional<std::string>> resolve_dialog_default_path(const std::string& raw_path,
                                                               bool directory);

}  // namespace qm::commands::config
