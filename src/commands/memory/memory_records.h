#pragma once
// The records of the memory page: the arguments of the `openclaw memory`
// commands, OpenClaw's answers to them, and the answers about the memory files
// of agent workspaces. The workspace answers keep their keys in sorted order
// (members declared so), as the page has always read them.
//
// OpenClaw's answers are open records: the page shows them whole (the raw
// status, a result without a text of its own, the explanation), so they are
// passed on as printed, typed where the page reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/open_record.h"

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

// ---- OpenClaw's answers ------------------------------------------------------

struct MemoryIndexCustom {
  // "fts-only" while no embedding provider can be used.
  std::optional<std::string> search_mode;
  std::optional<std::string> provider_unavailable_reason;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryIndexCustom, search_mode, provider_unavailable_reason)

// The index of one agent's memory.
struct MemoryIndexState {
  std::optional<std::uint64_t> files;
  std::optional<std::uint64_t> chunks;
  // Files changed since they were indexed.
  std::optional<bool> dirty;
  std::optional<MemoryIndexCustom> custom;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryIndexState, files, chunks, dirty, custom)

// What the status found on disk, indexed or not.
struct MemoryScan {
  std::optional<std::uint64_t> total_files;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryScan, total_files)

// The deep status's probe of the embedding provider.
struct MemoryEmbeddingProbe {
  std::optional<bool> ok;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryEmbeddingProbe, ok)

// One agent workspace of `memory status`.
struct MemoryAgentStatus {
  std::optional<std::string> agent_id;
  std::optional<std::string> agent_name;
  std::optional<MemoryIndexState> status;
  std::optional<MemoryScan> scan;
  std::optional<MemoryEmbeddingProbe> embedding_probe;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryAgentStatus, agent_id, agent_name, status, scan, embedding_probe)

// A search result or a promotion candidate, by the members the page titles
// it (the first present of title, key, path, id, selector), shows it (the
// first present of snippet, text, content, preview, summary, excerpt) and
// scores it (score, for a candidate else finalScore).
struct MemoryItem {
  std::optional<std::string> title;
  std::optional<std::string> key;
  std::optional<std::string> path;
  std::optional<std::string> id;
  std::optional<std::string> selector;
  std::optional<std::string> snippet;
  std::optional<std::string> text;
  std::optional<std::string> content;
  std::optional<std::string> preview;
  std::optional<std::string> summary;
  std::optional<std::string> excerpt;
  std::optional<double> score;
  std::optional<double> final_score;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryItem, title, key, path, id, selector, snippet, text, content, preview, summary,
               excerpt, score, final_score)

// The answer of `memory search`: both releases name the results `results`;
// the page takes the first list among these.
struct MemorySearchResults {
  std::optional<std::vector<MemoryItem>> results;
  std::optional<std::vector<MemoryItem>> hits;
  std::optional<std::vector<MemoryItem>> items;
  std::optional<std::vector<MemoryItem>> matches;
  std::optional<std::vector<MemoryItem>> memories;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemorySearchResults, results, hits, items, matches, memories)

// The answer of `memory promote`: both releases name the candidates
// `candidates`, beside the recall store's audit; the page takes the first
// list among these.
struct MemoryPromotionPreview {
  std::optional<std::vector<MemoryItem>> candidates;
  std::optional<std::vector<MemoryItem>> items;
  std::optional<std::vector<MemoryItem>> promotions;
  std::optional<std::vector<MemoryItem>> results;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryPromotionPreview, candidates, items, promotions, results)

// The answer of `memory promote-explain`: the candidate with the thresholds
// it passes or misses, which the page shows whole.
struct MemoryPromotionExplanation {
  std::optional<MemoryItem> candidate;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(MemoryPromotionExplanation, candidate)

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
