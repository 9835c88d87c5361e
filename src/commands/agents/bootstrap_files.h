#pragma once
// The Markdown files in an agent's workspace that OpenClaw injects as the
// agent's bootstrap context. Only the names of one fixed table can be reached:
// a name is looked up there, and the path is joined from the table's own
// text, never from the page's.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/agents/agent_records.h"

namespace qm::commands::agents {

// The file names, in the order the list answers them.
inline constexpr std::array<std::string_view, 8> kBootstrapFileNames = {
    "AGENTS.md", "SOUL.md",      "IDENTITY.md",  "USER.md",
    "TOOLS.md",  "HEARTBEAT.md", "BOOTSTRAP.md", "MEMORY.md"};

// The table's own name equal to `file_name` (exactly: same case, no blanks,
// no folder part); "不允许访问此 bootstrap 文件" otherwise.
Result<std::string_view> bootstrap_file_allowed(std::string_view file_name);

// The workspace of the agent (config::agent_workspace_dir): for an id no agent
// has, the folder OpenClaw would give it, never another agent's.
std::filesystem::path resolve_agent_workspace(const Json& document, std::string_view agent_id);

// Commands. None of them writes openclaw.json or refreshes the gateway.
//
// The workspace is written by the agent itself (or synced), so a link at a
// file's name may lead anywhere: one whose destination (a dangling one's
// included) lies outside the workspace is refused for reading and writing
// with "仅允许访问 workspace 中的 bootstrap 文件". A file is read without
// following a link and without waiting, as a regular file only.
Result<std::vector<BootstrapFileInfo>> list_agent_bootstrap_files(const std::string& agent_id);
Result<BootstrapFileContent> read_agent_bootstrap_file(const std::string& agent_id,
                                                       const std::string& file_name);
// Creates the workspace when missing; refuses a file the unified file lock
// protects; replaces the name with the new file (a link there included, its
// destination untouched), refusing a folder, FIFO or device there; answers
// "{} 已保存" with the file name.
Result<std::string> write_agent_bootstrap_file(const std::string& agent_id,
                                               const std::string& file_name,
                                               const std::string& content);

}  // namespace qm::commands::agents
