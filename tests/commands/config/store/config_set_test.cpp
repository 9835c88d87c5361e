// `openclaw config set` through the one helper: its argument vectors and the write lock.
#include "commands/config/store/config_set.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "commands/config/store/config_write_lock.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

using Args = std::vector<std::string>;

// The value is turned into JSON text, so the string loopback travels with its quotes while -5 and
// null travel bare. The "--" ahead of the path lets a path such as -x or a value such as -5 pass
// as a plain argument instead of being read as an option.
TEST(ConfigSetArgs, every_value_goes_as_json_text_after_the_end_of_options) {
  EXPECT_EQ(config_set_args("gateway.bind", "loopback"),
            (Args{"config", "set", "--strict-json", "--", "gateway.bind", "\"loopback\""}));
  EXPECT_EQ(config_set_args("-x", -5), (Args{"config", "set", "--strict-json", "--", "-x", "-5"}));
  EXPECT_EQ(config_set_args("a", nullptr).back(), "null");
}

class ConfigSet : public ::testing::Test {
 protected:
  void SetUp() override { temp.install_managed_fake(); }
  std::vector<Args> calls() const {
    std::vector<Args> argv;
    for (const auto& record : temp.records()) argv.push_back(record["argv"].get<Args>());
    return argv;
  }
  test::TempHome temp;
};

TEST_F(ConfigSet, the_program_runs_only_while_the_manager_holds_the_write_lock) {
  temp.use_scenario({{"rules", Json::array()}});
  auto guard = lock_config_write();
  // The call runs on a second thread because this one holds the lock and has to stay free to look
  // at the recorded runs while the other waits.
  auto set = std::async(std::launch::async, [] {
    auto done = set_openclaw_config_value("gateway.port", 18790);
    return done.has_value();
  });
  // Waits at most 500 times 10 ms, about five seconds, for the other thread to queue. Without
  // this, an empty list of runs could just mean that the thread had not started yet.
  for (int i = 0; i < 500 && config_write_lock_waiters() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(config_write_lock_waiters(), 1);
  // A save holding the lock now is not overtaken by the program.
  EXPECT_TRUE(calls().empty());
  guard.unlock();
  EXPECT_TRUE(set.get());
  // The text form sends its value unquoted and without --strict-json, so here "--" alone keeps -ws
  // from being taken for an option.
  ASSERT_TRUE(set_openclaw_config_text("agents.defaults.workspace", "-ws").has_value());
  EXPECT_EQ(calls(),
            (std::vector<Args>{{"config", "set", "--strict-json", "--", "gateway.port", "18790"},
                               {"config", "set", "--", "agents.defaults.workspace", "-ws"}}));
}

TEST_F(ConfigSet, a_refused_value_fails_with_the_programs_words) {
  temp.use_scenario(
      {{"rules", {{{"args", {"config", "set"}}, {"stderr", "invalid path"}, {"exit", 1}}}}});
  auto set = set_openclaw_config_value("a", 1);
  ASSERT_FALSE(set.has_value());
  // The error is what the program printed on stderr, with neither the exit code nor a wording of
  // the manager's added.
  EXPECT_EQ(set.error(), "invalid path");
  // A failed run releases the lock.
  auto guard = lock_config_write();
}

}  // namespace
}  // namespace qm::commands::config
