#pragma once
// The four ways the executable runs, picked from the command line.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qm::app {

enum class RunMode { kServiceHost, kLockHelper, kAutostart, kWindow };

// `args` is the whole command line, program path first. Switches match whole
// arguments exactly; the first row that matches wins: the service switch
// anywhere, the helper switch right after the program path, the autostart
// switch anywhere, else the window.
RunMode select_mode(std::span<const std::string> args);

// The helper's request file: the second argument after the program path, or
// the empty text when there is none.
std::string lock_helper_request_path(std::span<const std::string> args);

// What each mode runs; a mode answers its process exit code.
struct ModeHandlers {
  std::function<int(std::span<const std::string> args)> service_host;
  std::function<int(const std::string& request_path)> lock_helper;
  std::function<int()> autostart;
  std::function<int()> window;
};

// The process entry: sets up logging, then runs the mode the command line picks.
int app_main(std::span<const std::string> args, const ModeHandlers& handlers);

// Handlers for every mode this build has; a mode whose subsystem is not
// built yet fails clearly with exit code 1.
ModeHandlers default_mode_handlers();

}  // namespace qm::app
