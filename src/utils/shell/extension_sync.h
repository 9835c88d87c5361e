#pragma once
// The WeChat and DingTalk channel extensions that the OpenClaw package carries
// in `extensions/` are kept copied into its runtime extension folder
// `dist/extensions/`, and the recursive folder copy that does it.

#include <string>
#include <vector>

#include "base/result.h"
#include "utils/shell/locations.h"

namespace qm::shell {

// True when the folder holds a package.json or an openclaw.plugin.json.
bool is_plugin_dir(const path& folder);

// Copies "openclaw-weixin" and "dingtalk" from <home>/extensions to
// <home>/dist/extensions when the target is not a plug-in folder or its
// package.json differs; answers the names copied. Links in the folders are
// left out.
Result<std::vector<std::string>> sync_bundled_extensions();

}  // namespace qm::shell
