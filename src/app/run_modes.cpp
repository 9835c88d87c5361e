/*
 * Picks one of four run modes from the command line and calls that mode's handler, whose result
 * becomes the exit code. Logging is set up before the choice, so each handler can log from its
 * start. The handlers are passed in, which keeps the choice apart from what a mode does.
 */
#include "app/run_modes.h"

#include <algorithm>
#include <cstdio>

#include "app/logging_setup.h"
#include "app/subsystems.h"
#include "base/identity.h"
#include "base/log.h"
#include "commands/config/file_lock/privileged_lock.h"
#include "commands/service/autostart_run.h"
#include "commands/service/gateway_service_host.h"

namespace qm::app {
namespace {

bool has_argument(std::span<const std::string> args, std::string_view wanted) {
  // Skips the program path, so a path equal to a switch selects nothing; an empty command line
  // gives an empty range.
  return std::ranges::any_of(args.size() > 1 ? args.subspan(1) : args.subspan(0, 0),
                             [&](const std::string& arg) { return arg == wanted; });
}

// The helper answers through its response file; standard error and the exit
// code carry the outcome for whoever started it.
int run_lock_helper(const std::string& request_path) {
  auto outcome = commands::config::run_privileged_lock_helper(request_path);
  if (outcome) return 0;
  std::fprintf(stderr, "%s\n", outcome.error().c_str());
  return 1;
}

int not_built(std::string_view mode) {
  // The text's length is passed along because a string_view need not end in a zero byte.
  std::fprintf(stderr, "Quenlow Manager: the %.*s is not part of this build yet\n",
               static_cast<int>(mode.size()), mode.data());
  return 1;
}

}  // namespace

RunMode select_mode(std::span<const std::string> args) {
  // This test comes first, so the service switch wins even when the helper switch stands right
  // after the program path.
  if (has_argument(args, identity::kServiceSwitch)) return RunMode::kServiceHost;
  if (args.size() > 1 && args[1] == identity::kLockHelperSwitch) return RunMode::kLockHelper;
  if (has_argument(args, identity::kAutostartSwitch)) return RunMode::kAutostart;
  return RunMode::kWindow;
}

std::string lock_helper_request_path(std::span<const std::string> args) {
  // For program, switch and path the answer is the third element. A missing path reaches the
  // handler as empty text.
  return args.size() > 2 ? args[2] : std::string();
}

int app_main(std::span<const std::string> args, const ModeHandlers& handlers) {
  init_logging_from_environment();
  // Only the chosen handler is called, but it must be set: calling an empty std::function throws.
  switch (select_mode(args)) {
    case RunMode::kServiceHost:
      return handlers.service_host(args);
    case RunMode::kLockHelper:
      return handlers.lock_helper(lock_helper_request_path(args));
    case RunMode::kAutostart:
      return handlers.autostart();
    case RunMode::kWindow:
      return handlers.window();
  }
  // Reached only by a value outside the enum.
  return 1;
}

ModeHandlers default_mode_handlers() {
  return {
      .service_host = commands::service::run_gateway_service_host,
      .lock_helper = run_lock_helper,
      .autostart =
          [] {
            // Its gateway start saves openclaw.json: the save's hooks must be there.
            connect_subsystems();
            return commands::service::run_autostart_service();
          },
      .window = [] { return not_built("desktop window"); },
  };
}

}  // namespace qm::app
