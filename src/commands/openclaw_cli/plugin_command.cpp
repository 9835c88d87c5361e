#include "commands/openclaw_cli/plugin_command.h"

#include <vector>

#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"

namespace qm::commands::cli {

namespace {

// 2026.9 refuses a source outside ClawHub without --force when nobody can
// confirm at a terminal.
bool asks_for_force(std::string_view output) {
  return output.find("rerun with --force") != std::string_view::npos;
}

bool asks_to_accept_capabilities(std::string_view output) {
  return output.find("--accept-capabilities") != std::string_view::npos;
}

}  // namespace

Result<std::string> run_plugin_command(std::string_view verb, std::string_view operand,
                                       PluginForce force_rule) {
  bool force = force_rule == PluginForce::kAlways;
  bool accept = false;
  auto limits = openclaw_limits();
  auto limit = verb == "install" ? limits.plugin_install : limits.plugins;
  auto run = [&] {
    std::vector<std::string> args{"plugins", std::string(verb)};
    if (force) args.emplace_back("--force");
    if (accept) args.emplace_back("--accept-capabilities");
    args.emplace_back("--");
    args.emplace_back(operand);
    return run_openclaw({.args = std::move(args), .limit = limit});
  };
  auto ran = run();
  while (!(ran && ran->succeeded())) {
    // Asked for in the whole output: the error text quotes only its start
    // and its end.
    auto said = ran ? ran->output_text() : ran.error();
    if (force_rule == PluginForce::kWhenAsked && !force && asks_for_force(said)) {
      force = true;
    } else if (!accept && asks_to_accept_capabilities(said)) {
      accept = true;
    } else {
      break;
    }
    ran = run();
  }
  return text_result(ran);
}

}  // namespace qm::commands::cli
