#pragma once
// The records of the memory page: the arguments of the `openclaw memory`
// commands, and the answers about the memory files of agent workspaces. The
// workspace answers keep their keys in sorted order (members declared so), as
// the page has always read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::memory {

// ---- arguments of the memory commands ------------------------------------------

struct MemoryStatusArgs {
  std::optional<std::string> agent_id;
  // Absent counts as true.
  std::optional<bool> deep;
  std::optional<bool> auto_index;
  std::optional<bool> fix;
};
QM_ARGS(MemoryStatusArgs, agent_id, deep, auto_index, fix)

struct MemorySearchArgs {
  std::string query;
  std::optional<std::string> agent_id;
  std::optional<std::uint32_t> max_results;
  std::optional<double> min_score;
};
QM_ARGS(MemorySearchArgs, query, agent_id, max_results, min_score)

struct MemoryPromoteArgs {
  std::optional<std::string> agent_id;
  std::optional<bool> apply;
  std::optional<std::uint32_t> limit;
  std::optional<double> min_score;
  std::optional<bool> include_promoted;
};
QM_ARGS(MemoryPromoteArgs, agent_id, apply, limit, min_score, include_promoted)

struct MemoryExplainArgs {
  std::string selector;
  std::optional<std::string> agent_id;
  std::optional<bool> include_promoted;
};
QM_ARGS(MemoryExplainArgs, selector, agent_id, include_promoted)

// ---- answers -----------------------------------------------------------------

struct IndexMemoryResult {
  bool force = false;
  std::string message;
};
QM_RECORD(IndexMemoryResult, force, message)

// One memory file of a workspace. category: "root" (MEMORY.md and the
// dreaming journal), "dreaming" (a note below a "dreaming/" folder) or
// "memory"; exists is always true for the notes found below `memory`.
struct MemoryFileEntry {
  std::string agent_id;
  std::string agent_name;
  std::string category;
  bool exists = false;
  std::string name;
  std::string path;
  std::string relative_path;
  std::string workspace_path;
};
QM_RECORD_ARGS(MemoryFileEntry, kCamel, agent_id, agent_name, category, exists, name, path,
               relative_path, workspace_path)

struct MemoryWorkspaceEntry {
  std::string agent_id;
  std::string agent_name;
  std::vector<MemoryFileEntry> files;
  std::string memory_dir;
  std::string workspace_path;
};
QM_RECORD_ARGS(MemoryWorkspaceEntry, kCamel, agent_id, agent_name, files, memory_dir,
               workspace_path)

// The dreaming settings of the memory-core plug-in.
struct MemoryDreamingSettings {
  bool enabled = false;
  std::string frequency;
};
QM_RECORD(MemoryDreamingSettings, enabled, frequency)

struct MemoryWorkspaceSummary {
  std::string config_dir;
  // Every workspace's files, workspace after workspace.
  std::vector<MemoryFileEntry> files;
  std::uint64_t workspace_count = 0;
};
QM_RECORD_ARGS(MemoryWorkspaceSummary, kCamel, config_dir, files, workspace_count)

struct MemoryWorkspaceOverview {
  MemoryDreamingSettings dreaming;
  MemoryWorkspaceSummary workspace;
  std::vector<MemoryWorkspaceEntry> workspaces;
};
QM_RECORD(MemoryWorkspaceOverview, dreaming, workspace, workspaces)

// A memory file of the default workspace read by its kind ("memory" or "dreams").
struct MemoryKindFile {
  std::string agent_id;
  std::string agent_name;
  std::string content;
  bool exists = false;
  std::string kind;
  std::string path;
  std::string workspace_path;
};
QM_RECORD_ARGS(MemoryKindFile, kCamel, agent_id, agent_name, content, exists, kind, path,
               workspace_path)

// A workspace file read or written by its path; kind is always "workspace".
struct MemoryPathFile {
  std::string content;
  bool exists = false;
  std::string kind = "workspace";
  std::string path;
};
QM_RECORD(MemoryPathFile, content, exists, kind, path)

}  // namespace qm::commands::memory
