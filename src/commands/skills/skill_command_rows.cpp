#include "commands/skills/skill_command_rows.h"

#include "commands/skills/skill_install.h"
#include "commands/skills/skill_list.h"
#include "commands/skills/skill_removal.h"
#include "commands/skills/skill_settings.h"

namespace qm::commands::skills {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> skill_command_rows() {
  return {
      command("install_custom_skill", install_custom_skill, arg<std::string>("source"),
              arg<std::string>("sourceType")),
      command("install_skill", install_skill, arg<std::string>("skillId"),
              opt<std::string>("packageName"), opt<std::string>("clawhubSlug")),
      command("uninstall_skill", uninstall_skill, arg<std::string>("skillId"),
              opt<std::string>("packageName")),
      command("get_skills_list", get_skills_list),
      command("save_skill_config", save_skill_config, args<SkillConfigArgs>()),
  };
}

}  // namespace qm::commands::skills
