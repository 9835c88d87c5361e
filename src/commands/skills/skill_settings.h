#pragma once
// A skill's switch and settings: a local skill keeps them in the manager's
// state file; any other skill in openclaw.json, as a plug-in entry
// (`plugins.entries.<id>`) or as a skill entry (`skills.entries.<id>`).
// Settings named like keys, tokens and secrets also go to the env file, whose
// variables the gateway the manager starts receives.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"

namespace qm::commands::skills {

struct SkillConfigArgs {
  std::string skill_id;
  bool enabled = false;
  // Setting name -> any JSON value.
  std::map<std::string, Json> config;
  std::optional<std::string> install_mode;
  std::optional<std::string> package_name;
};
QM_ARGS(SkillConfigArgs, skill_id, enabled, config, install_mode, package_name)

// The settings entry of a new skill: {enabled, config}.
Json skill_settings_entry(const SkillConfigArgs& args);

// Saved as a plug-in: a package name that is not blank, install mode exactly
// "npm", or an id already configured as a plug-in. A skill that comes with
// OpenClaw ("bundled") is no plug-in: OpenClaw switches it by
// `skills.entries.<name>` and ignores a plug-in entry under its name (2026.9
// warns of it as stale), so the switch would only seem to work; and 2026.5's
// skill `slack` would switch the Slack plug-in.
bool saves_as_plugin(const Json& document, const SkillConfigArgs& args);

// Writes the settings into the skill's stored entry on its road, keeping the
// entry's other keys: `enabled` (left out where the entry left it out and the
// skill stays on), the values into `config`, or back into the entry's own
// members where an entry without `config` keeps them; values no longer sent
// are removed. The plug-in road never creates `plugins.allow`: where it is
// absent OpenClaw loads every bundled plug-in, and a list holding one id would
// switch off all the others (the AI providers among them). An existing list
// gains the id when enabled and loses it when disabled. The skill-entry road
// removes the id's plug-in references only with `clear_plugin_refs` (the
// caller found no plug-in of that name). A place of another type than an
// object is refused ("plugins.entries 配置格式无效", ...), never replaced.
Status put_skill_settings(Json& document, const SkillConfigArgs& args,
                          bool clear_plugin_refs = false);

// The env-file pairs of the secret-like settings (a string value under a
// name ending in "Key", "Token", "token" or "Secret", not a "${VAR}"
// reference), named
// OPENCLAW_SKILL_<ID>_<NAME> (upper-cased, "-" in the id as "_").
struct SkillEnvLines {
  std::vector<std::pair<std::string, std::string>> lines;
  // Variable names that are not [A-Z0-9_]+, or whose value holds CR, LF, NUL
  // or '"': such a line could set other variables of the gateway.
  std::vector<std::string> skipped;
};
SkillEnvLines skill_env_lines(const SkillConfigArgs& args);

// save_skill_config: "技能 {} 配置已保存".
Result<std::string> save_skill_config(const SkillConfigArgs& args);

}  // namespace qm::commands::skills
