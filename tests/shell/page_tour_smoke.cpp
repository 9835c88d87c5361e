// quenlow-shell-page-tour <output folder>
// Every page in the real window (WebKitGTK, with the fonts of the machine, not
// the Chromium of the end-to-end suite), first in the light theme, then in the
// dark one as the page stores it: each page shows its own content and no raw
// back-quoted name. Saves shell-page-<page>-<theme>.png for the eye: the agents'
// emoji, the code names and the loading and error states as a user on this
// desktop sees them. No OpenClaw runs: pages that ask it show their failures;
// the runtime log is one of the run's own, with back-quoted names in a line.
// Exit code 0 when every check held.

#include <string>
#include <vector>

#include "app/logging_setup.h"
#include "platform/environment.h"
#include "real_window_check.h"
#include "support/reserved_port.h"
#include "support/runtime_log_folder.h"
#include "utils/shell/locations.h"

namespace {

using qm::Json;
using qm::app::shell::WebWindow;
using qm::test::expect;

const std::vector<std::string> kPages = {"dashboard", "logs",     "ai",       "multimodal",
                                         "agents",    "channels", "skills",   "cron",
                                         "memory",    "security", "settings", "about"};

// What every refused configuration leaves in OpenClaw's runtime log.
constexpr std::string_view kPlantedLogLine = "Run `openclaw doctor` to repair, then retry.";

// The agents entry is shown only once the user asked for it in the settings.
constexpr std::string_view kShowAgents = R"js(
localStorage.setItem('QUENLOW_SHOW_AGENTS_NAV', 'true');
return true;
)js";

// Opens the page named `page` and waits until its reads have settled (no
// spinner left, or 10 s), its entrance animations have ended and two frames
// are drawn; answers what the page shows (after kPageWait).
constexpr std::string_view kOpenPage = R"js(
if (document.getElementById('version') !== null) return { fallback: true };
const entry = await wait(`the ${page} entry`, () => document.querySelector(`nav button[data-page="${page}"]`));
const shown = document.querySelector(`main[data-page-id="${page}"]`) ? null : document.querySelector('main')?.firstElementChild;
entry.click();
const main = await wait(`the ${page} page`, () => document.querySelector(`main[data-page-id="${page}"]`));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The last page slides out first (however long a busy machine takes); then
// the page's code loads and its reads answer. A spinner that stays 10 s is
// shot as it is.
await wait(`the page before ${page} to leave`, () => !shown?.isConnected);
await pause(400);
await wait(`the ${page} page's code`, () => !main.querySelector('[data-testid="page-loading"]'));
const settledBy = Date.now() + 10000;
while (Date.now() < settledBy && main.querySelector('.animate-spin')) await pause(200);
await pause(300);
await Promise.all(document.getAnimations()
  .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
  .map((a) => a.finished.catch(() => null)));
await document.fonts.ready;
for (let i = 0; i < 2; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
main.scrollTo(0, 0);
const text = main.innerText;
// Lines read from a log are shown as the log has them, back-quotes and all:
// the system's own texts are read without them (innerText leaves out what is
// hidden).
const logLines = [...main.querySelectorAll(
  '[data-testid="runtime-log-list"] [data-level], [data-testid="raw-log-entry"]')];
const shownLogText = logLines.map((line) => line.innerText).join('\n');
for (const line of logLines) line.style.visibility = 'hidden';
const ownText = main.innerText;
for (const line of logLines) line.style.visibility = '';
return {
  dark: document.documentElement.classList.contains('dark'),
  length: text.trim().length,
  logText: shownLogText,
  backQuoted: (ownText.match(/`[^`\n]+`/g) ?? []).slice(0, 5),
};
)js";

std::string out_dir;
bool fallback_page = false;
std::size_t next_page = 0;
const char* theme = "light";

void tour_next(WebWindow& window);

void snapshot_then(WebWindow& window, const std::string& path) {
  webkit_web_view_get_snapshot(
      window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> path(static_cast<std::string*>(data));
        cairo_surface_t* shot =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        bool saved =
            shot && cairo_surface_write_to_png(shot, path->c_str()) == CAIRO_STATUS_SUCCESS;
        if (shot) cairo_surface_destroy(shot);
        expect(saved, "screenshot saved to " + *path);
        auto* window =
            static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), "quenlow-tour-window"));
        tour_next(*window);
      },
      new std::string(path));
}

// Starts the tour of the pages in `next_theme` once the reloaded page has loaded.
const char* next_theme = "light";
void on_reloaded(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* web_window = static_cast<WebWindow*>(window);
  g_signal_handlers_disconnect_by_func(web_window->web_view(),
                                       reinterpret_cast<gpointer>(on_reloaded), window);
  theme = next_theme;
  next_page = 0;
  tour_next(*web_window);
}

// Runs `script` (a setting the page reads as it starts), then reloads the page
// and tours it in `then_theme`.
void set_and_reload(WebWindow& window, std::string_view script, const char* then_theme) {
  next_theme = then_theme;
  qm::test::run_page_script(
      window, script,
      [](WebWindow& window, const Json&) {
        g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_reloaded), &window);
        webkit_web_view_reload(window.web_view());
      },
      [](WebWindow&, const std::string& error) {
        expect(false, "the page took its setting: " + error);
        qm::app::shell::quit_window_mode();
      });
}

void tour_next(WebWindow& window) {
  if (next_page == kPages.size()) {
    if (std::string_view(theme) == "light") {
      set_and_reload(window, qm::test::kStoreDarkTheme, "dark");
    } else {
      qm::app::shell::quit_window_mode();
    }
    return;
  }
  const std::string page = kPages[next_page++];
  const std::string script =
      "const page = '" + page + "';\n" + std::string(qm::test::kPageWait) + std::string(kOpenPage);
  qm::test::run_page_script(
      window, script,
      [page](WebWindow& window, const Json& answer) {
        if (answer.value("fallback", false)) {
          fallback_page = true;
          qm::app::shell::quit_window_mode();
          return;
        }
        const std::string where = page + " (" + theme + ")";
        expect(answer.value("dark", false) == (std::string_view(theme) == "dark"),
               where + " is drawn in its theme");
        expect(answer.value("length", 0) > 0, where + " shows content");
        if (page == "logs")
          expect(answer.value("logText", "").contains(kPlantedLogLine),
                 where + " shows the runtime log's line as the log has it");
        const auto& quoted = answer["backQuoted"];
        expect(quoted.is_array() && quoted.empty(),
               where + " shows no raw back-quoted name: " + qm::to_json_text(quoted));
        snapshot_then(window, out_dir + "/shell-page-" + page + "-" + theme + ".png");
      },
      [page](WebWindow&, const std::string& error) {
        expect(false, "the " + page + " page opened: " + error);
        qm::app::shell::quit_window_mode();
      });
}

void on_page_loaded(WebWindow& window) {
  gtk_window_resize(window.gtk_window(), 1280, 800);
  g_object_set_data(G_OBJECT(window.web_view()), "quenlow-tour-window", &window);
  set_and_reload(window, kShowAgents, "light");
}

// A gateway on this run's own port, and two agents with their emoji as the
// agents page lists them.
void write_tour_config(std::uint16_t port) {
  qm::test::write_gateway_config(port);
  auto path = qm::shell::openclaw_config_path();
  auto config = Json::parse(std::ifstream(path), nullptr, false);
  config["agents"] = {
      {"list",
       {{{"id", "main"}, {"identity", {{"name", "主助手"}, {"emoji", "🦞"}}}},
        {{"id", "writer"}, {"identity", {{"name", "写手"}, {"emoji", "✍️"}}}}}}};
  std::ofstream(path) << config.dump(2);
}

// A runtime log in this run's own folder, with back-quoted names in a line.
void write_runtime_log() {
  auto folder = qm::test::runtime_log_folder_in(*qm::platform::home_dir());
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "openclaw-2026-12-24.log")
      << qm::Json{{"0",
                   "Config invalid: gateway.bind: Invalid input. " + std::string(kPlantedLogLine)},
                  {"_meta", {{"logLevelName", "ERROR"}}},
                  {"time", "2026-12-24T08:00:00.000Z"}}
             .dump()
      << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quenlow-shell-page-tour <output folder>\n";
    return 2;
  }
  qm::app::init_logging_from_environment();
  out_dir = argv[1];
  qm::test::ReservedPort reservation;
  write_tour_config(reservation.port());
  write_runtime_log();
  int code = qm::test::run_window_with_limit(argv[0], on_page_loaded, 240);
  if (fallback_page) {
    std::cout << "SKIP the manager was built without web/dist (scripts/web.sh build)\n";
    return 77;
  }
  return code == 0 && qm::test::window_check_failures == 0 ? 0 : 1;
}
