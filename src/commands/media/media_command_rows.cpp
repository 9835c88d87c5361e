#include "commands/media/media_command_rows.h"

#include "commands/media/media_commands.h"

namespace qm::commands::media {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> media_command_rows() {
  return {
      command("get_builtin_multimodal_catalog", get_builtin_multimodal_catalog),
      command("save_media_defaults", save_media_defaults, args<MediaDefaultsArgs>()),
  };
}

}  // namespace qm::commands::media
