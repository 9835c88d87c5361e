#pragma once
// The memory files of the agents' workspaces, read and written directly:
// `MEMORY.md` and the dreaming journal (`DREAMS.md`, else `dreams.md`) at the
// top of each workspace, and the notes below its `memory` folder (dreaming
// notes below a "dreaming/" folder). Nothing here runs OpenClaw or changes
// openclaw.json.
//
// A path from the page is used only when it lies inside a configured
// workspace, judged on the canonical forms of both (links resolved), so
// neither ".." nor a link can lead out; the file itself is then opened
// without following a link, and a protected file is never written.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/memory/memory_records.h"

namespace qm::commands::memory {

struct AgentWorkspace {
  std::string agent_id;
  std::string agent_name;
  std::filesystem::path folder;
};

// The agents' workspaces in the configuration's order; the main agent's
// default workspace when there are none.
Result<std::vector<AgentWorkspace>> list_agent_workspaces();

// The workspace of the agent "main", else the first; "未找到可用的 workspace"
// when there is none.
Result<AgentWorkspace> default_memory_workspace();

// Whether `path` is `root` or lies below it, compared as texts with "/"
// separators (trailing ones of the root ignored): both must be in the same
// form.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The checked path of a file the page names, absolute or relative to the
// default workspace, and whether it exists.
struct ResolvedMemoryPath {
  std::filesystem::path path;
  bool exists = false;
};
Result<ResolvedMemoryPath> resolve_memory_file_path(std::string_view text);

// A note folder walks links only as far as they stay in the workspaces; an
// entry that cannot be walked safely (a link out, a loop, a folder that
// cannot be listed) is named in the log and passed over, the rest listed.
Result<MemoryWorkspaceOverview> get_memory_workspace_overview();
Result<MemoryKindFile> read_memory_workspace_file(const std::string& kind);
Result<MemoryPathFile> read_memory_workspace_path(const std::string& path);
Result<MemoryPathFile> write_memory_workspace_path(const std::string& path,
                                                   const std::string& content);

}  // namespace qm::commands::memory
