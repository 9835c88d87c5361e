// quenlow-shell-logs-dark <output folder>
// The logs page in the real window (WebKitGTK, whose form controls are drawn
// unlike the Chromium of the page's end-to-end suite) in the dark theme: its
// selects must be drawn dark with light text, as the page's other fields are.
// The theme is stored the way the page stores it; the window must have kept
// its own copy of it. Saves shell-logs-dark.png. Exit code 0 when every check
// held.

#include <cmath>
#include <string>

#include "app/logging_setup.h"
#include "app/window_theme.h"
#include "base/identity.h"
#include "real_window_check.h"
#include "support/reserved_port.h"

namespace {

using qm::Json;
using qm::test::expect;

// Opens the logs page and answers where its selects are drawn (after kPageWait).
constexpr std::string_view kOpenLogs = R"js(
// Built without web/dist, the window shows its fallback page: nothing to check.
if (document.getElementById('version') !== null) return { fallback: true };
const entry = await wait('the logs entry', () => document.querySelector('nav button[data-page="logs"]'));
entry.click();
const selects = await wait('the selects of the logs page', () => {
  const found = [...document.querySelectorAll('main[data-page-id="logs"] select')];
  return found.length > 0 && found.every((s) => s.getBoundingClientRect().width > 0) ? found : null;
});
// The page's entrance animations end before the snapshot (endless ones, such
// as spinners, are not waited for), and two frames are drawn after them.
await Promise.all(document.getAnimations()
  .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
  .map((a) => a.finished.catch(() => null)));
await document.fonts.ready;
for (let i = 0; i < 2; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
return {
  dark: document.documentElement.classList.contains('dark'),
  scale: window.devicePixelRatio,
  selects: selects.map((s) => {
    const r = s.getBoundingClientRect();
    return { label: s.getAttribute('aria-label') ?? '', x: r.x, y: r.y, width: r.width, height: r.height };
  }),
};
)js";

std::string out_dir;
Json page_answer;
bool fallback_page = false;

double luminance(const unsigned char* pixel) {
  // Cairo's ARGB32 in the machine's byte order: B, G, R, A on little endian.
  return (0.0722 * pixel[0] + 0.7152 * pixel[1] + 0.2126 * pixel[2]) / 255.0;
}

// The mean and the highest luminance inside a select, borders left out.
void check_select(cairo_surface_t* shot, const Json& select, double scale) {
  int width = cairo_image_surface_get_width(shot);
  int height = cairo_image_surface_get_height(shot);
  int stride = cairo_image_surface_get_stride(shot);
  const unsigned char* data = cairo_image_surface_get_data(shot);
  int x0 = static_cast<int>(std::ceil((select["x"].get<double>() + 3) * scale));
  int y0 = static_cast<int>(std::ceil((select["y"].get<double>() + 3) * scale));
  int x1 =
      static_cast<int>((select["x"].get<double>() + select["width"].get<double>() - 3) * scale);
  int y1 =
      static_cast<int>((select["y"].get<double>() + select["height"].get<double>() - 3) * scale);
  double sum = 0, highest = 0;
  long count = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
      double l = luminance(data + y * stride + x * 4);
      sum += l;
      highest = std::max(highest, l);
      ++count;
    }
  std::string name = "the select \"" + select.value("label", "") + "\"";
  double mean = count ? sum / static_cast<double>(count) : 1;
  std::cout << "measure " << name << " mean luminance " << mean << ", highest " << highest
            << std::endl;
  expect(count > 0 && mean < 0.3, name + " is drawn dark in the dark theme");
  expect(highest - mean > 0.4, name + " shows its text light on the dark ground");
}

void snapshot_and_check(qm::app::shell::WebWindow& window) {
  webkit_web_view_get_snapshot(
      window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        cairo_surface_t* shot =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::string path = out_dir + "/shell-logs-dark.png";
        bool saved = shot && cairo_surface_write_to_png(shot, path.c_str()) == CAIRO_STATUS_SUCCESS;
        expect(saved, "screenshot saved to " + path);
        if (shot) {
          cairo_surface_flush(shot);
          double scale = page_answer.value("scale", 1.0);
          for (const auto& select : page_answer["selects"]) check_select(shot, select, scale);
          cairo_surface_destroy(shot);
        }
        qm::app::shell::quit_window_mode();
      },
      nullptr);
}

void on_reloaded(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* web_window = static_cast<qm::app::shell::WebWindow*>(window);
  g_signal_handlers_disconnect_by_func(web_window->web_view(),
                                       reinterpret_cast<gpointer>(on_reloaded), window);
  qm::test::run_page_script(
      *web_window, std::string(qm::test::kPageWait) + std::string(kOpenLogs),
      [](qm::app::shell::WebWindow& window, const Json& answer) {
        std::cout << "page answered: " << qm::to_json_text(answer) << std::endl;
        if (answer.value("fallback", false)) {
          fallback_page = true;
          qm::app::shell::quit_window_mode();
          return;
        }
        page_answer = answer;
        expect(answer.value("dark", false), "the page shows the stored dark theme");
        expect(answer.contains("selects") && !answer["selects"].empty(),
               "the logs page shows its selects");
        snapshot_and_check(window);
      },
      [](qm::app::shell::WebWindow&, const std::string& error) {
        expect(false, "the logs page opened: " + error);
        qm::app::shell::quit_window_mode();
      });
}

void on_page_loaded(qm::app::shell::WebWindow& window) {
  gtk_window_resize(window.gtk_window(), 1280, 800);
  qm::test::run_page_script(
      window, qm::test::kStoreDarkTheme,
      [](qm::app::shell::WebWindow& window, const Json&) {
        // The page reads its theme as it starts, as it does for the user.
        g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_reloaded), &window);
        webkit_web_view_reload(window.web_view());
      },
      [](qm::app::shell::WebWindow&, const std::string& error) {
        expect(false, "the theme was stored: " + error);
        qm::app::shell::quit_window_mode();
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quenlow-shell-logs-dark <output folder>\n";
    return 2;
  }
  qm::app::init_logging_from_environment();
  out_dir = argv[1];
  // The page polls the gateway's status: on a port of this run's own.
  qm::test::ReservedPort reservation;
  qm::test::write_gateway_config(reservation.port());
  int code = qm::test::run_window_with_limit(argv[0], on_page_loaded, 90);
  if (fallback_page) {
    std::cout << "SKIP the manager was built without web/dist (scripts/web.sh build)\n";
    return 77;
  }
  auto theme_file = std::filesystem::path(g_get_user_data_dir()) /
                    std::string(qm::identity::kPackageName) / "window-theme";
  expect(qm::app::stored_window_theme(theme_file) == qm::app::WindowTheme::kDark,
         "the window kept the page's dark theme for its next start");
  return code == 0 && qm::test::window_check_failures == 0 ? 0 : 1;
}
