// quenlow-shell-dashboard-smoke <output folder>
// The dashboard in the real window (WebKitGTK, not the Chromium of the page's
// end-to-end suite) with the real gateway running: the service card must say
// so with the gateway's pid and port, the embedded terminal must draw its
// session's prompt, and typed input must come back through the session.
// Saves shell-dashboard.png. Run by run_with_real_openclaw.sh with the real
// OpenClaw laid out as ~/openclaw. Exit code 0 when every check held.

#include <iostream>
#include <string>

#include "app/logging_setup.h"
#include "commands/service/service_commands.h"
#include "real_window_check.h"
#include "support/reserved_port.h"

namespace {

using qm::Json;
using qm::test::expect;

// Runs in the page's own world. It reads what the user sees, and types into
// the terminal the way a user does: keys into the widget's own input field.
constexpr std::string_view kPageScript = R"js(
const wait = async (what, test, ms = 60000) => {
  const until = Date.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
};
const text = (selector) => document.querySelector(selector)?.textContent ?? null;
const result = {};
result.state = await wait('the running state', () => {
  const state = text('[data-testid="service-state"]');
  return state && state.startsWith('运行中') ? state : null;
});
result.port = text('[data-testid="fact-运行端口"]');
result.memory = await wait('the memory figure', () => {
  const memory = text('[data-testid="fact-内存占用"]');
  return memory && memory !== '--' ? memory : null;
});
const rows = () => [...document.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent.trimEnd());
// The terminal widget draws its rows only while it is in view, and the card
// starts below the fold.
document.querySelector('[data-testid="terminal-container"]').scrollIntoView();
result.prompt = await wait('the prompt', () => rows().find((row) => row.trim() !== '') ?? null);
const input = document.querySelector('.xterm-helper-textarea');
input.focus();
input.dispatchEvent(new InputEvent('input', { data: 'echo qnl-shell\r', inputType: 'insertText', bubbles: true }));
result.echoed = await wait('the echoed line', () => rows().includes('qnl-shell'), 20000);
result.commandRow = rows().find((row) => row.endsWith('echo qnl-shell')) ?? null;
return result;
)js";

std::string out_dir;
std::uint16_t gateway_port = 0;

void save_screenshot(qm::app::shell::WebWindow& window) {
  webkit_web_view_get_snapshot(
      window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        cairo_surface_t* shot =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::string path = out_dir + "/shell-dashboard.png";
        bool saved = shot && cairo_surface_write_to_png(shot, path.c_str()) == CAIRO_STATUS_SUCCESS;
        if (shot) cairo_surface_destroy(shot);
        expect(saved, "screenshot saved to " + path);
        qm::app::shell::quit_window_mode();
      },
      nullptr);
}

void check_page(qm::app::shell::WebWindow& window, const Json& result) {
  std::cout << "page answered: " << qm::to_json_text(result) << std::endl;
  auto status = qm::commands::service::get_service_status();
  std::string pid = status && status->pid ? std::to_string(*status->pid) : "?";
  expect(result.value("state", "") == "运行中 · PID " + pid,
         "the service card shows the gateway running with its pid " + pid);
  expect(result.value("port", "") == std::to_string(gateway_port),
         "the service card shows the gateway's port");
  expect(result.value("memory", "").ends_with(" MB"), "the service card shows the memory in use");
  expect(!result.value("prompt", "").empty(), "the terminal drew the session's prompt");
  expect(result.value("echoed", false) == true, "typed input came back through the session");
  // The first output reaches the card twice (snapshot and event); it is drawn once.
  std::string row = result.contains("commandRow") && result["commandRow"].is_string()
                        ? result["commandRow"].get<std::string>()
                        : "";
  auto prompt = row.substr(0, row.find("echo qnl-shell"));
  auto half = prompt.size() / 2;
  bool doubled = prompt.size() % 2 == 0 && prompt.substr(0, half) == prompt.substr(half);
  expect(!prompt.empty() && !doubled, "the prompt before the command is drawn once: " + row);
  save_screenshot(window);
}

void on_page_loaded(qm::app::shell::WebWindow& window) {
  // Tall enough for the service card, the environment card and the terminal.
  gtk_window_resize(window.gtk_window(), 1280, 1000);
  qm::test::run_page_script(window, kPageScript, check_page,
                            [](qm::app::shell::WebWindow& window, const std::string& error) {
                              expect(false, "page script ran: " + error);
                              save_screenshot(window);
                            });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quenlow-shell-dashboard-smoke <output folder>\n";
    return 2;
  }
  qm::app::init_logging_from_environment();
  out_dir = argv[1];
  qm::test::ReservedPort reservation;
  gateway_port = reservation.port();
  qm::test::write_gateway_config(gateway_port);
  return qm::test::run_window_on_real_gateway(argv[0], gateway_port, on_page_loaded, 150);
}
