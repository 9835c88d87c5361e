/*
 * Builds the arguments of a skills command, runs it, and runs it again with the default agent
 * named when the first error mentions --agent. If that second run succeeds, the installed version
 * is remembered for the whole process, and later calls on it name the agent at once. The mutex
 * guards just the remembered version and is not held while a command runs.
 */
#include "commands/skills/skill_cli.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <mutex>

#include "commands/config/release/openclaw_release.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_document.h"
#include "commands/openclaw_cli/cli_run.h"

namespace qm::commands::skills {
namespace {

struct AgentAsked {
  std::mutex mutex;
  // The version text of the release that refused without an agent.
  std::optional<std::string> release;
};

AgentAsked& agent_asked() {
  static AgentAsked asked;
  return asked;
}

Result<Json> run_json(const std::vector<std::string>& args, std::chrono::seconds limit) {
  return cli::json_answer(
      cli::run_openclaw({.args = args, .limit = limit, .kept_output = cli::kKeptSkillListBytes}));
}

}  // namespace

Result<Json> run_skills_json(const std::vector<std::string>& options,
                             const std::optional<std::string>& operand,
                             std::chrono::seconds limit) {
  auto args_for = [&](bool name_agent) {
    std::vector<std::string> args{"skills"};
    args.insert(args.end(), options.begin(), options.end());
    if (name_agent) {
      auto document = config::load_openclaw_config();
      // The option's value in the same word: an id is never read as an option.
      args.push_back("--agent=" + config::default_agent_id(document ? *document : Json::object()));
    }
    if (operand) {
      // Ends the options, so an operand that starts with a dash is still read as an operand.
      args.push_back("--");
      args.push_back(*operand);
    }
    return args;
  };
  auto version = config::installed_openclaw_version();
  auto& asked = agent_asked();
  bool name_agent = false;
  {
    std::scoped_lock lock(asked.mutex);
    // Two empty optionals compare equal, so without the first test an unknown version would match
    // the record before anything was remembered.
    name_agent = version && asked.release == version;
  }
  auto answer = run_json(args_for(name_agent), limit);
  if (answer || name_agent || !answer.error().contains("--agent")) return answer;
  answer = run_json(args_for(true), limit);
  // A failed second run proves nothing about the release, so it is not remembered.
  if (answer && version) {
    std::scoped_lock lock(asked.mutex);
    asked.release = version;
  }
  return answer;
}

void forget_agent_asking_release_for_tests() {
  auto& asked = agent_asked();
  std::scoped_lock lock(asked.mutex);
  asked.release.reset();
}

}  // namespace qm::commands::skills
