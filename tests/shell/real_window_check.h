#pragma once
// What the checks of the page in the real window share: their "ok"/"FAIL"
// lines, a script run in the page with its JSON answer, and, for the checks on
// the real gateway, its configuration and a window run with the gateway
// started before and ended after.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/web_window.h"
#include "app/shell/window_mode.h"
#include "base/json.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "platform/process_table.h"
#include "support/reserved_port.h"
#include "support/runtime_log_folder.h"
#include "utils/shell/locations.h"

namespace qm::test {

// The checks that failed so far; any of them makes the exit code 1.
inline int window_check_failures = 0;

inline void expect(bool ok, const std::string& what) {
  std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
  if (!ok) ++window_check_failures;
}

// Stores the dark theme as the page stores it. The page writes its theme as it
// mounts, which would undo a write made before: the dark theme is stored once
// the page's own write is there.
inline constexpr std::string_view kStoreDarkTheme = R"js(
const until = Date.now() + 30000;
while (localStorage.getItem('quenlow-theme') === null) {
  if (Date.now() > until) throw new Error('timed out waiting for the page to store its theme');
  await new Promise((resolve) => setTimeout(resolve, 50));
}
localStorage.setItem('quenlow-theme', 'dark');
return true;
)js";

// Put before a page script: `wait(what, test, ms)` polls `test` every 100 ms
// until it answers something, and fails naming `what` after `ms`.
inline constexpr std::string_view kPageWait = R"js(
const wait = async (what, test, ms = 30000) => {
  const until = Date.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};
)js";

using PageAnswer = std::function<void(app::shell::WebWindow&, const Json&)>;
using PageError = std::function<void(app::shell::WebWindow&, const std::string&)>;

// Runs `script` as the body of an async function in the page's own world and
// hands over what it returned, as JSON, or the error it ended with.
inline void run_page_script(app::shell::WebWindow& window, std::string_view script,
                            PageAnswer on_answer, PageError on_error) {
  struct Pending {
    app::shell::WebWindow& window;
    PageAnswer on_answer;
    PageError on_error;
  };
  webkit_web_view_call_async_javascript_function(
      window.web_view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
      nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          std::string text = error->message;
          g_error_free(error);
          pending->on_error(pending->window, text);
          return;
        }
        char* text = jsc_value_to_json(value, 0);
        Json answer = Json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        pending->on_answer(pending->window, answer);
      },
      new Pending{window, std::move(on_answer), std::move(on_error)});
}

// openclaw.json with only a loopback gateway on `port` and a random token.
inline void write_gateway_config(std::uint16_t port) {
  std::random_device random;
  auto token = "smoke-" + std::to_string(random()) + std::to_string(random());
  std::filesystem::create_directories(shell::openclaw_state_dir());
  std::ofstream(shell::openclaw_config_path()) << Json{
      {"gateway",
       {{"mode", "local"},
        {"port", port},
        {"bind", "loopback"},
        {"auth",
         {{"mode", "token"}, {"token", token}}}}}}.dump(2);
}

// Runs the window mode until the page's checks quit it, or fails the check
// after `limit_seconds`; answers the window mode's exit code. OpenClaw's
// runtime log is read from the private HOME (support/runtime_log_folder.h).
inline int run_window_with_limit(const char* program,
                                 std::function<void(app::shell::WebWindow&)> on_page_loaded,
                                 unsigned limit_seconds) {
  read_runtime_log_in_home();
  app::shell::WindowModeHooks hooks;
  hooks.on_page_loaded = std::move(on_page_loaded);
  g_timeout_add_seconds(
      limit_seconds,
      [](gpointer) -> gboolean {
        expect(false, "finished within the time limit");
        app::shell::quit_window_mode();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  std::vector<std::string> args{program};
  return app::shell::run_window_mode(args, hooks);
}

// Starts the real gateway the way the manager does, runs the window mode until
// the page's checks quit it or `limit_seconds` have passed, then stops the
// gateway and ends whatever still listens on the reserved block from `port`
// (OpenClaw's side services too). Answers the process exit code.
inline int run_window_on_real_gateway(const char* program, std::uint16_t port,
                                      std::function<void(app::shell::WebWindow&)> on_page_loaded,
                                      unsigned limit_seconds) {
  auto started = commands::service::start_gateway();
  expect(started.has_value(),
         "the manager started the real gateway: " + (started ? *started : started.error()));
  int code = 1;
  if (started) code = run_window_with_limit(program, std::move(on_page_loaded), limit_seconds);
  (void)commands::service::stop_gateway();
  for (std::uint16_t offset = 0; offset < ReservedPort::kBlockSize; ++offset)
    for (auto pid : platform::listeners_on_port(static_cast<std::uint16_t>(port + offset)))
      platform::end_process_tree(pid, true);
  return code == 0 && window_check_failures == 0 ? 0 : 1;
}

}  // namespace qm::test
