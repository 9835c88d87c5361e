#pragma once
// The three places of openclaw.json that OpenClaw's memory depends on: the
// allow-list `plugins.allow` must allow `memory-core` (missing or empty, it
// allows every bundled plug-in), the slot
// `plugins.slots.memory` must point at it, and
// `agents.defaults.memorySearch.enabled` must be on (`memory.search.enabled`
// from 2026.9 on: each release refuses the other's key).

#include <cstddef>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::memory {

// The next text element of `list` from `position` on that is not exactly
// "memory" (the plug-in's old id); other kinds are skipped. Leaves `position`
// after it; none when the list runs out.
std::optional<std::string> next_non_memory_plugin_id(const Json& list, std::size_t& position);

// Puts all three right in one save, without refreshing the gateway. A
// missing or empty allow-list already allows `memory-core` and is left as it
// is; a list that names plug-ins gets `memory-core` in place of "memory".
// "plugins.allow 配置格式无效" when the allow-list exists and is not a list;
// "<key> 配置格式无效" when a key on the way holds neither an object nor null.
Result<std::string> repair_memory_plugin_config();

// Switches memory search and refreshes a running gateway; answers
// "Memory Search 已开启" or "Memory Search 已关闭". A release whose schema has
// neither key gets nothing written and an error naming both.
Result<std::string> set_memory_search_enabled(bool enabled);

}  // namespace qm::commands::memory
