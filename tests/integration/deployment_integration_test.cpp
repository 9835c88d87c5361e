// A fresh machine deployed from a real offline install resource base: the
// OpenClaw release of this run (QUENLOW_TEST_OPENCLAW_VERSION, else 2026.5.7)
// zipped by build-offline-base.sh, served from 127.0.0.1, installed through
// the test host into an empty HOME, and its gateway started and stopped.
#include <ctime>
#include <iomanip>
#include <map>
#include <regex>
#include <sstream>

#include "integration/offline_install.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Seconds between the first and the last progress line of each step, from
// the manager log's time stamps (whole seconds).
std::map<std::string, long> step_seconds(const fs::path& log) {
  std::map<std::string, std::pair<std::tm, std::tm>> spans;
  std::istringstream lines(test::read_text(log));
  // Only lines that open with a time stamp and the progress tag count, and the step name must be
  // lower-case letters and hyphens up to the first bar. Anything else in the log is skipped.
  std::regex progress(R"(^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] \[进度\] ([a-z-]+)\|)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, progress)) continue;
    // Zeroed because get_time fills in only the fields of its format; mktime also reads the
    // daylight-saving flag, which must not be left indeterminate.
    std::tm when{};
    std::istringstream(match[1].str()) >> std::get_time(&when, "%Y-%m-%d %H:%M:%S");
    // The first line of a step sets both ends of its span, later ones move only the end. Lines at
    // 10:00:05, 10:00:09 and 10:00:12 give 7, a step with a single line gives 0.
    auto [it, fresh] = spans.try_emplace(match[2].str(), when, when);
    if (!fresh) it->second.second = when;
  }
  std::map<std::string, long> seconds_of;
  // The spans are taken by non-const reference because mktime normalises the tm it is handed.
  for (auto& [step, span] : spans)
    seconds_of[step] =
        static_cast<long>(std::difftime(std::mktime(&span.second), std::mktime(&span.first)));
  return seconds_of;
}

class Deployment : public test::OfflineInstall {
 protected:
  // A running total over the requests the server has recorded, so a caller compares two readings
  // to see whether a call fetched an archive.
  std::size_t archive_requests() const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
      if (request.target.ends_with(".zip")) ++count;
    return count;
  }
};

TEST_F(Deployment, empty_home_is_installed_configured_and_runs_the_gateway) {
  auto node = call("install_nodejs", Json::object(), seconds(120));
  ASSERT_TRUE(succeeded(node)) << node.dump();
  EXPECT_TRUE(node["value"]["message"].get<std::string>().starts_with("Node.js Runtime 已就绪 (v"))
      << node.dump();
  auto requests = archive_requests();
  EXPECT_EQ(requests, 1u);

  auto again = call("install_nodejs", Json::object(), seconds(60));
  ASSERT_TRUE(succeeded(again)) << again.dump();
  // The whole message is compared: the first call's answer went on with a version in brackets, so
  // this one must differ from it.
  EXPECT_EQ(again["value"]["message"], "Node.js Runtime 已就绪");
  // An unchanged total shows that the repeated install fetched no archive.
  EXPECT_EQ(archive_requests(), requests);

  auto openclaw = call("install_openclaw", Json::object(), seconds(240));
  ASSERT_TRUE(succeeded(openclaw)) << openclaw.dump();
  EXPECT_NE(openclaw["value"]["message"].get<std::string>().find(version_), std::string::npos)
      << openclaw.dump();
  EXPECT_TRUE(openclaw["value"]["message"].get<std::string>().starts_with("OpenClaw 安装成功："));

  auto init = call("init_openclaw_config", Json::object(), seconds(30));
  ASSERT_TRUE(succeeded(init)) << init.dump();
  EXPECT_EQ(init["value"]["message"], "配置初始化成功！");

  // The step times are only printed; no limit is checked, so a slow machine does not fail here.
  for (const auto& [step, taken] : step_seconds(temp_->state / "logs" / "manager.log"))
    std::cout << fmt::format("[timing] step {}: {} s\n", step, taken);

  auto [printed, status] = launcher_version();
  EXPECT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find(version_), std::string::npos) << printed;
  expect_the_mirror_moved_and_openclaw_json_valid();

  auto config = test::read_json(temp_->config_path());
  EXPECT_EQ(config["gateway"]["auth"]["mode"], "token");
  EXPECT_TRUE(std::regex_match(config["gateway"]["auth"]["token"].get<std::string>(),
                               std::regex("[0-9a-f]{48}")));
  EXPECT_EQ(config["agents"]["defaults"]["workspace"], (temp_->state / "workspace").string());

  use_reserved_port();
  // Taken before the start call, so the printed time covers the launch and both waits below.
  auto gateway_started = Clock::now();
  auto start = host_->call("start_service", Json::object());
  ASSERT_TRUE(start.value("ok", false)) << start.dump();
  // An answer without the field counts as not running yet.
  EXPECT_TRUE(eventually("get_service_status",
                         [](const Json& status) { return status.value("running", false); }));
  EXPECT_TRUE(eventually("probe_service_ready", [](const Json& ready) { return ready == true; }));
  std::cout << fmt::format("[timing] gateway up and ready: {:.1f} s\n",
                           std::chrono::duration<double>(Clock::now() - gateway_started).count());
  auto stop = call("stop_service", Json::object(), seconds(90));
  ASSERT_TRUE(stop.value("ok", false)) << stop.dump();
  EXPECT_EQ(stop["value"], "服务已停止");
  auto after = host_->call("get_service_status", Json::object());
  // Here the default is the other way round: an answer without the field reads as running and
  // fails the check, so a stop must be reported explicitly.
  EXPECT_FALSE(after["value"].value("running", true)) << after.dump();
}

}  // namespace
}  // namespace qm
