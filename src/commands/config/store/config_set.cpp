/*
 * Sets one OpenClaw value by running its command line, with the value given as JSON or as plain
 * text; both setters share one runner.
 */
#include "commands/config/store/config_set.h"

#include "commands/config/store/config_write_lock.h"
#include "commands/openclaw_cli/cli_run.h"

namespace qm::commands::config {
namespace {

Status run_config_set(const std::vector<std::string>& args) {
  // Held until the return, so the lock spans the program's whole run. The calling thread must not
  // hold it already.
  auto guard = lock_config_write();
  QM_TRY_STATUS(cli::text_result(cli::run_openclaw({.args = args, .limit = kConfigSetLimit})));
  return ok();
}

}  // namespace

std::vector<std::string> config_set_args(std::string_view path, const Json& value) {
  return {"config", "set", "--strict-json", "--", std::string(path), to_json_text(value)};
}

Status set_openclaw_config_value(std::string_view path, const Json& value) {
  return run_config_set(config_set_args(path, value));
}

Status set_openclaw_config_text(std::string_view path, std::string_view text) {
  return run_config_set({"config", "set", "--", std::string(path), std::string(text)});
}

}  // namespace qm::commands::config
