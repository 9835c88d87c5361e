#pragma once
// The memory page's commands that run OpenClaw's `memory` sub-commands: the
// status, the index, the search and the promotion of memory candidates. The
// work is OpenClaw's; these pass its JSON answer through (read as the open
// records of memory_records.h, which give it back as printed), and turn the known
// failures of its memory plug-in into advice that points at the setting to
// change (memory_plugin_settings.h changes them).
//
// What the two releases print differently, and how it is read:
//  - `memory status --json` answers an array, one entry per agent;
//  - a failure without JSON on standard output is told on standard error
//    ("Memory search disabled."), so failure texts are built from both;
//  - 2026.9 answers a failure as {"ok":false,"error":{"message":…}} with exit
//    code 1, `memory status --deep` fails so without an embedding key (the
//    status is then asked once more without --deep), and search and promote
//    answer {"agentId":…,"status":"disabled"} while memory search is off.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/memory/memory_records.h"

namespace qm::commands::memory {

// Runs `openclaw args...` for at most `limit` and answers the JSON
// value it printed; without one, the advice of the memory plug-in's known
// failures, else the failure text of the output.
Result<Json> run_memory_cli(const std::vector<std::string>& args, std::chrono::seconds limit);

// A score as the shortest decimal text that reads back as the same number,
// without an exponent: 0.35 -> "0.35", 1 -> "1".
std::string score_text(double score);

// The selector as OpenClaw matches it (by substring): trimmed, without the
// "..." (or "…") that the page puts after a cut selector.
std::string cut_selector(std::string_view selector);

// One entry per agent workspace (an object answered alone is the one entry).
Result<std::vector<MemoryAgentStatus>> get_memory_status(const MemoryStatusArgs& args);
Result<MemorySearchResults> search_memory(const MemorySearchArgs& args);
Result<MemoryPromotionPreview> promote_memory(const MemoryPromoteArgs& args);
Result<MemoryPromotionExplanation> explain_memory_promotion(const MemoryExplainArgs& args);
Result<IndexMemoryResult> index_memory(std::optional<std::string> agent_id,
                                       std::optional<bool> force);

}  // namespace qm::commands::memory
