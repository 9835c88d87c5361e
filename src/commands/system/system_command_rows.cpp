#include "commands/system/system_command_rows.h"

#include "commands/system/doctor.h"
#include "commands/system/folder_opener.h"
#include "commands/system/page_download.h"
#include "commands/system/system_info.h"

namespace qm::commands::system {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> system_command_rows() {
  return {
      command("run_doctor", run_doctor),
      command("get_system_info", get_system_info),
      command("save_page_download", save_page_download, arg<std::string>("fileName"),
              arg<std::string>("text")),
      command("open_config_dir", open_config_dir),
      command("open_directory", open_directory, arg<std::string>("path")),
  };
}

}  // namespace qm::commands::system
