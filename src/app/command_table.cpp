// The commands the page can call: the rows of every subsystem, each list
// declared beside that subsystem's commands (commands/<subsystem>/*_command_rows.h).
#include "app/command_registry.h"

#include <algorithm>
#include <iterator>

#include "commands/agents/agent_command_rows.h"
#include "commands/autostart/autostart_command_rows.h"
#include "commands/channels/channel_command_rows.h"
#include "commands/chat/chat_command_rows.h"
#include "commands/config/config_command_rows.h"
#include "commands/cron/cron_command_rows.h"
#include "commands/gateway/gateway_command_rows.h"
#include "commands/installer/installer_command_rows.h"
#include "commands/logs/log_command_rows.h"
#include "commands/media/media_command_rows.h"
#include "commands/memory/memory_command_rows.h"
#include "commands/process/process_command_rows.h"
#include "commands/providers/provider_command_rows.h"
#include "commands/security/security_command_rows.h"
#include "commands/service/service_command_rows.h"
#include "commands/skills/skill_command_rows.h"
#include "commands/storage/storage_command_rows.h"
#include "commands/system/system_command_rows.h"
#include "commands/terminal/terminal_command_rows.h"
#include "commands/updates/update_command_rows.h"

namespace qm::app {

// Builds the table by calling each subsystem's row function in the order listed and moving its
// rows to the end of one vector. If the first list gave 2 rows and the second 3, they would stand
// at indexes 0 to 1 and 2 to 4. Names are not compared here, so two rows with the same name would
// both stay in the result. A new subsystem needs its function in this list as well as its header
// above, or its commands stay out of the table.
std::vector<CommandEntry> command_table() {
  std::vector<CommandEntry> table;
  // The braced list holds function pointers of one type, so a row function with another signature
  // does not compile here. Rows are moved out of what each call returns, so a function must hand
  // out rows that nothing else still needs.
  for (auto rows : {
           &commands::config::config_command_rows,
           &commands::service::service_command_rows,
           &commands::autostart::autostart_command_rows,
           &commands::gateway::gateway_command_rows,
           &commands::process::process_command_rows,
           &commands::installer::installer_command_rows,
           &commands::updates::update_command_rows,
           &commands::logs::log_command_rows,
           &commands::chat::chat_command_rows,
           &commands::terminal::terminal_command_rows,
           &commands::cron::cron_command_rows,
           &commands::memory::memory_command_rows,
           &commands::system::system_command_rows,
           &commands::providers::provider_command_rows,
           &commands::agents::agent_command_rows,
           &commands::channels::channel_command_rows,
           &commands::media::media_command_rows,
           &commands::security::security_command_rows,
           &commands::storage::storage_command_rows,
           &commands::skills::skill_command_rows,
       })
    std::ranges::move(rows(), std::back_inserter(table));
  return table;
}

}  // namespace qm::app
