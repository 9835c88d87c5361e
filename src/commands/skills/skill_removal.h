#pragma once
// Removing one skill wherever it lives: a local skill of the manager (its
// registry and state rows, its managed copy), a folder in the managed skills
// folder or an agent skills folder, the runtime folder OpenClaw reports, and
// an npm plug-in of OpenClaw; a skill that a plug-in brings is switched off
// and hidden instead.
//
// Nothing is ever deleted inside the OpenClaw install folder (a built-in
// skill's folder lies there), nor the state folder, the home folder or "/"
// themselves; a skills root only when it directly holds SKILL.md; links are
// removed as links, never followed. A folder that registered local skills
// share is deleted only once no registered skill uses it. Whatever OpenClaw
// names, a folder goes only when it lies below a skills root (the managed
// folder, an agent skills root, the `skills` and `.agents/skills` folders of
// an agent's workspace) and is neither a workspace nor holds one, nor lies in
// or holds `agents` (or an agent's own folder) or `credentials` of the state
// folder; such a folder fails the removal with "拒绝删除智能体工作区",
// "拒绝删除 agents 目录下的智能体数据", "拒绝删除 credentials 目录下的凭据" or
// "拒绝删除技能目录之外的目录" after the step's own words ("删除运行时技能目录失败
// ({}): {}" and its siblings).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::skills {

// `uninstall_skill`: "本地技能 {} 已移除", "技能 {} 已移除" or "技能 {} 已卸载";
// "卸载技能 {} 失败：未找到可移除的安装来源" when nothing could be removed.
// Only a removal that switches a plug-in skill off refreshes a running
// gateway ("技能卸载"), once, after its last file is written.
Result<std::string> uninstall_skill(const std::string& skill_id,
                                    const std::optional<std::string>& package_name);

// `openclaw skills info <id> --json` for the trimmed id: the JSON it prints,
// none for a blank id, a failed run or output without JSON.
std::optional<Json> openclaw_skill_info(std::string_view id);

// The info is an object, not `bundled`, with a `source` that is not blank.
bool skill_info_has_source(const std::optional<Json>& info);

// The folder belongs to the skill of that slug: by its name, the `slug` of
// its `_meta.json`, or the front-matter name of its SKILL.md.
bool skill_folder_matches(const std::filesystem::path& folder, std::string_view slug);

// Whether a removal may delete what is at `folder`: not "/", the home
// folder or the state folder, nothing inside the OpenClaw install folder
// (judged where the entry itself lies, a link not followed).
bool removal_allowed(const std::filesystem::path& folder);

}  // namespace qm::commands::skills
