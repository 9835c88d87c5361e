/*
 * Builds the table that binds the memory command names called by the page to the functions behind
 * them and declares how the JSON arguments become parameters.
 */
#include "commands/memory/memory_command_rows.h"

#include "commands/memory/memory_cli.h"
#include "commands/memory/memory_plugin_settings.h"
#include "commands/memory/memory_workspace.h"

namespace qm::commands::memory {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> memory_command_rows() {
  // Keyed parameters stand in the order of the function's own parameters. The order matters most
  // for write_memory_workspace_path: both of its values are strings, so with the two swapped it
  // would still compile but take the text to write as the path. args<>() instead fills one record,
  // whose keys come from its QM_ARGS line.
  return {
      command("repair_memory_plugin_config", repair_memory_plugin_config),
      command("set_memory_search_enabled", set_memory_search_enabled, arg<bool>("enabled")),
      command("get_memory_status", get_memory_status, args<MemoryStatusArgs>()),
      command("index_memory", index_memory, opt<std::string>("agentId"), opt<bool>("force")),
      command("search_memory", search_memory, args<MemorySearchArgs>()),
      command("promote_memory", promote_memory, args<MemoryPromoteArgs>()),
      command("explain_memory_promotion", explain_memory_promotion, args<MemoryExplainArgs>()),
      command("get_memory_workspace_overview", get_memory_workspace_overview),
      command("read_memory_workspace_file", read_memory_workspace_file, arg<std::string>("kind")),
      command("read_memory_workspace_path", read_memory_workspace_path, arg<std::string>("path")),
      command("write_memory_workspace_path", write_memory_workspace_path, arg<std::string>("path"),
              arg<std::string>("content")),
  };
}

}  // namespace qm::commands::memory
