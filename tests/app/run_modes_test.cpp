/*
 * Checks how the command line picks a run mode and how app_main passes control to that mode's
 * handler. The service switch wins wherever it stands after the program path; next comes the
 * helper switch, then the autostart switch, and without a match the window opens.
 */
#include "app/run_modes.h"

#include <gtest/gtest.h>

namespace qm::app {
namespace {

TEST(RunModes, the_first_matching_switch_picks_the_mode) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
  };
  // Precedence does not follow the order of the arguments: with the autostart switch first and the
  // service switch second, the service host is still picked.
  const Case cases[] = {
      {{"qm"}, RunMode::kWindow},
      {{"qm", "--quenlow-service"}, RunMode::kServiceHost},
      {{"qm", "--quenlow-autostart-service", "--quenlow-service"}, RunMode::kServiceHost},
      {{"qm", "--qnl-privileged-file-lock-helper", "req.json"}, RunMode::kLockHelper},
      {{"qm", "--qnl-privileged-file-lock-helper", "--quenlow-service"}, RunMode::kServiceHost},
      // The helper switch counts only right after the program path.
      {{"qm", "x", "--qnl-privileged-file-lock-helper"}, RunMode::kWindow},
      {{"qm", "x", "--qnl-privileged-file-lock-helper", "--quenlow-autostart-service"},
       RunMode::kAutostart},
      {{"qm", "--quenlow-autostart-service"}, RunMode::kAutostart},
      // Whole, case-sensitive arguments only.
      {{"qm", "--quenlow-service=1"}, RunMode::kWindow},
      {{"qm", "--Quenlow-Service"}, RunMode::kWindow},
      {{"qm", "--quenlow-autostart-service2"}, RunMode::kWindow},
      // The program path itself is no switch.
      {{"--quenlow-service"}, RunMode::kWindow},
  };
  for (const auto& c : cases) {
    // back() needs a non-empty list, so each case holds at least the program path.
    EXPECT_EQ(select_mode(c.args), c.mode) << c.args.back();
  }
}

TEST(RunModes, helper_request_path_is_the_second_argument_or_empty) {
  // The path is taken from index 2, right after the switch; the "x" behind it is ignored.
  std::vector<std::string> with{"qm", "--qnl-privileged-file-lock-helper", "/tmp/r.json", "x"};
  std::vector<std::string> without{"qm", "--qnl-privileged-file-lock-helper"};
  EXPECT_EQ(lock_helper_request_path(with), "/tmp/r.json");
  EXPECT_EQ(lock_helper_request_path(without), "");
}

TEST(RunModes, app_main_hands_over_to_the_picked_mode) {
  std::string seen;
  // Only the helper returns 1, so the checks also show that app_main passes on the handler's
  // return value.
  ModeHandlers handlers{
      .service_host =
          [&](std::span<const std::string>) {
            seen = "service";
            return 0;
          },
      .lock_helper =
          [&](const std::string& path) {
            seen = "helper:" + path;
            return 1;
          },
      .autostart =
          [&] {
            seen = "autostart";
            return 0;
          },
      .window =
          [&] {
            seen = "window";
            return 0;
          },
  };
  // A missing request path does not change the mode: the helper is called with an empty path,
  // hence "helper:".
  std::vector<std::string> helper{"qm", "--qnl-privileged-file-lock-helper"};
  EXPECT_EQ(app_main(helper, handlers), 1);
  EXPECT_EQ(seen, "helper:");
  std::vector<std::string> window{"qm", "--other"};
  EXPECT_EQ(app_main(window, handlers), 0);
  EXPECT_EQ(seen, "window");
}

}  // namespace
}  // namespace qm::app
