// The command runtime under calls that wait on children without a limit.
#include "app/task_pool.h"

#include <atomic>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "support/gateway_fixture.h"

namespace qm::app {
namespace {

using namespace std::chrono_literals;

using CommandRuntime = test::GatewayFixture;

TEST_F(CommandRuntime, calls_stuck_on_a_hanging_openclaw_leave_other_commands_answering) {
  // Each diagnosis runs `openclaw doctor` of its own (readers of the version
  // would share one run).
  set_scenario(Json::array({{{"args", {"doctor"}}, {"sleep_ms", 60000}}}));
  constexpr std::size_t kHanging = 70;
  auto hanging_answered = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < kHanging; ++i)
    command_registry().dispatch(
        {.name = "run_doctor", .responder = CommandResponder([hanging_answered](bool, std::string) {
                                 ++*hanging_answered;
                               })});

  auto answered = std::make_shared<std::promise<bool>>();
  command_registry().dispatch({.name = "get_client_version",
                               .responder = CommandResponder(
                                   [answered](bool ok, std::string) { answered->set_value(ok); })});
  auto answer = answered->get_future();
  // Generous: the bound only keeps a starved runtime from hanging the test.
  ASSERT_TRUE(answer.wait_for(20s) == std::future_status::ready) << "get_client_version unanswered";
  EXPECT_TRUE(answer.get());

  // Every hanging call reached its child (the fixture ends them all).
  for (int i = 0; i < 400 && calls().size() < kHanging; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls().size(), kHanging);

  // Their calls answer once the children end; none may still run when the
  // test's process exits.
  for (const auto& call : calls())
    platform::end_process_tree(call["pid"].get<platform::ProcessId>(), true);
  for (int i = 0; i < 400 && *hanging_answered < kHanging; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*hanging_answered, kHanging);
}

}  // namespace
}  // namespace qm::app
