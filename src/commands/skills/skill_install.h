#pragma once
// Installing skills: from an npm package, which OpenClaw installs as a
// plug-in, or from a local folder or .zip archive, which the manager copies
// into the managed skills folder and registers as local skills. No gateway
// refresh follows an installation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qm::commands::skills {

// `install_custom_skill`: "npm" (exactly) installs the source as a plug-in
// ("自定义技能 {} 安装成功"), "local" copies and registers the folder or
// .zip archive it names ("本地技能安装成功: {}" with the ids registered);
// anything else: "不支持的安装类型: {}".
Result<std::string> install_custom_skill(const std::string& source, const std::string& source_type);

// `install_skill`: the former cloud catalogue's entry. Without a package name
// it refuses; with one it installs the package, switches the plug-in on in
// openclaw.json (a failed write only logged) and answers "技能 {} 安装成功".
Result<std::string> install_skill(const std::string& skill_id,
                                  const std::optional<std::string>& package_name,
                                  const std::optional<std::string>& clawhub_slug);

// `openclaw plugins install <source>`, the source always after "--" so that
// one starting with "-" is never read as an option. Sources outside the
// release's own registry get --force (2026.9 refuses them otherwise; 2026.5
// takes it as "overwrite"); a failure whose output names
// --accept-capabilities is run once more with it (2026.5 refuses that flag,
// so it is never given first). The program's output, or its error text.
Result<std::string> install_plugin_package(std::string_view source);

// The message for a failed package installation's raw output.
std::string classify_skill_install_error(std::string_view raw);

// Removes the plug-in settings that older installs left under the ids of
// newly installed local skills. Only the ids count, never the archive's file
// name, and only what the release calls stale or the manager recorded
// (skill_plugin_names.h): a local skill called `slack` leaves the Slack
// channel on, installed or not.
Status clear_old_local_plugin_config(const std::vector<std::string>& ids);

}  // namespace qm::commands::skills
