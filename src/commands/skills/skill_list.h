#pragma once
// The one merged skill list of the skills page: the skills `openclaw skills
// list --json` reports, the local skills of the manager's registry with their
// state and settings forms, the settings of openclaw.json and the hidden
// list. Building it also keeps the local skills in line (managed copies,
// `skills.load.extraDirs`, stale plug-in settings); those steps only log
// their failures.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_records.h"

namespace qm::commands::skills {

// What one listing merges, read before it starts.
struct SkillListSources {
  LocalSkillRegistry registry;
  LocalSkillState state;
  SkillConfigSchemas schemas;
  // openclaw.json as loaded.
  Json config = Json::object();
  std::set<std::string> hidden_slugs;
  // The parsed output of `openclaw skills list --json`; none when the run
  // failed or printed no such object.
  std::optional<Json> reported;
};

// The list: local skills first in registry order, then the skills only
// OpenClaw reports in its order; hidden skills left out unless built in.
std::vector<SkillListItem> merge_skill_list(const SkillListSources& sources);

// The listing's answer. A failed `openclaw skills list` still leaves the
// local skills and the settings of openclaw.json to list, so it does not fail
// the listing; it is carried beside them, since without OpenClaw's own skills
// the list is not the whole list.
struct SkillList {
  std::vector<SkillListItem> skills;
  // Why OpenClaw did not list its skills (its own words); none when it did.
  std::optional<std::string> openclaw_error;
};
QM_RECORD(SkillList, skills, openclaw_error)

// Builds the list (and keeps the local skills in line); fails only when
// openclaw.json or the manager settings cannot be read.
Result<SkillList> collect_skills_list();

// The command: collect_skills_list.
Result<SkillList> get_skills_list();

}  // namespace qm::commands::skills
