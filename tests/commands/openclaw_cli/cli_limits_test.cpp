// Runs of `openclaw` that once waited as long as the program ran: each is
// ended at its own limit with the runner's time-out text, children and all.
#include "commands/openclaw_cli/cli_limits.h"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/channels/channel_plugins.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/memory/memory_cli.h"
#include "commands/process/probes.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_removal.h"
#include "commands/system/doctor.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands {
namespace {

class OpenClawLimitsTest : public ::testing::Test {
 protected:
  OpenClawLimitsTest() {
    temp.install_managed_fake();
    // The doctor asks for a launcher first; nothing of this machine's own is found.
    temp.install_found_fake(temp.root / "bin");
    temp.env.set("PATH", (temp.root / "bin").string());
    skills::forget_reported_plugin_ids_for_tests();
  }
  ~OpenClawLimitsTest() override { cli::set_openclaw_limits({}); }

  test::TempHome temp;
  test::RecordedRefreshes refreshes;
};

std::string query_text(const channels::PluginQuery& query) {
  if (const auto* error = std::get_if<std::string>(&query)) return *error;
  return "answered";
}

// The fake hangs far longer than the limit the case installs; every other
// call ends at once without output. Only the limit of the call site under
// test is shortened, so a site that ran under another limit (or none) would
// wait for the whole hang and answer otherwise.
TEST_F(OpenClawLimitsTest, a_hanging_run_is_ended_with_its_children_at_the_limit_of_its_call) {
  struct Case {
    std::string name;
    std::chrono::seconds cli::OpenClawLimits::*limit;
    std::vector<std::string> hanging;
    std::function<std::string()> answer;
    std::string expected;
  };
  const std::string timed_out = "执行 openclaw 超时（1秒）";
  const Case cases[] = {
      {"version, read by several at once",
       &cli::OpenClawLimits::version,
       {"--version"},
       // Readers that come while the release is asked take that answer: a
       // release that hangs holds them for its limit once, not once each.
       [] {
         std::vector<std::future<std::optional<std::string>>> readers;
         for (int i = 0; i < 3; ++i)
           readers.push_back(std::async(std::launch::async,
                                        [] { return process::get_openclaw_version().value(); }));
         readers.push_back(std::async(std::launch::async, config::installed_openclaw_version));
         std::string answers;
         for (auto& reader : readers) answers += reader.get().value_or("none") + ";";
         return answers;
       },
       "none;none;none;none;"},
      {"doctor",
       &cli::OpenClawLimits::doctor,
       {"doctor"},
       [] { return system::run_doctor().value().back().message; },
       timed_out},
      {"channel plug-in list",
       &cli::OpenClawLimits::plugins,
       {"plugins", "list"},
       [] { return query_text(channels::query_plugin_status({"dingtalk"}, "dingtalk")); },
       timed_out},
      {"plug-in install",
       &cli::OpenClawLimits::plugin_install,
       {"plugins", "install"},
       [] { return channels::run_plugin_install("@scope/pkg").error(); },
       timed_out},
      {"skill removal's plug-in uninstall",
       &cli::OpenClawLimits::plugins,
       {"plugins", "uninstall"},
       [] { return skills::uninstall_skill("pkg", std::string("pkg")).error(); },
       "卸载技能 pkg 失败：pkg: " + timed_out},
      {"memory promotion preview",
       &cli::OpenClawLimits::memory_promote,
       {"memory", "promote"},
       [] { return memory::promote_memory({}).error(); },
       timed_out},
      {"memory promotion explanation",
       &cli::OpenClawLimits::memory_explain,
       {"memory", "promote-explain"},
       [] { return memory::explain_memory_promotion({.selector = "router"}).error(); },
       timed_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::OpenClawLimits limits;
    limits.*c.limit = std::chrono::seconds(1);
    cli::set_openclaw_limits(limits);
    std::filesystem::remove(temp.records_path());
    temp.use_scenario(
        {{"rules", {{{"args", c.hanging}, {"grandchild_ms", 8000}, {"sleep_ms", 8000}}}}});

    EXPECT_EQ(c.answer(), c.expected);
    int hung = 0;
    for (const auto& call : temp.records()) {
      auto argv = call["argv"].get<std::vector<std::string>>();
      if (argv.size() < c.hanging.size() ||
          !std::equal(c.hanging.begin(), c.hanging.end(), argv.begin()))
        continue;
      ++hung;
      EXPECT_TRUE(test::process_gone_soon(call["grandchild_pid"].get<int>())) << call.dump();
    }
    EXPECT_EQ(hung, 1);
  }
}

}  // namespace
}  // namespace qm::commands
