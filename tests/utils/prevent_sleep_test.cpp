/*
 * Drives PreventSleepSwitch with a fake backend whose hold can succeed, fail, stall or throw. The
 * switch runs the backend on a worker thread, so the fake keeps its mode and counters in atomics
 * that the test thread reads after set returns. Each test then compares these counters with is_on,
 * the returned error and the captured log. The last test uses the system backend with a socket
 * path that does not exist.
 */
#include "utils/prevent_sleep.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace qm::utils {
namespace {

using namespace std::chrono_literals;

// A backend whose behaviour each test picks; counts what the workers did.
struct FakeSystem {
  enum class Mode { kHolds, kFails, kHangsThenHolds, kThrows };
  std::atomic<Mode> mode = Mode::kHolds;
  // held goes down again on release and shows what is held now; holds only grows and shows how
  // often a hold succeeded.
  std::atomic<int> held = 0;
  std::atomic<int> holds = 0;
  std::atomic<std::thread::id> holder{};

  KeepAwakeBackendFactory factory() {
    // The factory and its backends refer to this object, so it must outlive the switch. In the
    // tests the switch is a local and the fake a fixture member, which is destroyed later.
    return [this] { return std::make_unique<Backend>(*this); };
  }

  struct Backend : KeepAwakeBackend {
    explicit Backend(FakeSystem& system) : system(system) {}
    Status hold() override {
      // The mode is read when hold runs, so a test can change it after constructing the switch.
      // Failing and throwing leave before the counters change.
      switch (system.mode.load()) {
        case Mode::kFails:
          return fail("denied");
        case Mode::kThrows:
          throw std::runtime_error("worker died");
        case Mode::kHangsThenHolds:
          // Longer than the 100 ms the time-out test allows for a start, so the report comes too
          // late there.
          std::this_thread::sleep_for(400ms);
          break;
        case Mode::kHolds:
          break;
      }
      ++system.held;
      ++system.holds;
      system.holder = std::this_thread::get_id();
      return ok();
    }
    void release() override {
      // Hold and release must run on the same thread, as a requirement set by
      // SetThreadExecutionState belongs to the thread that set it.
      EXPECT_EQ(system.holder.load(), std::this_thread::get_id());
      --system.held;
    }
    FakeSystem& system;
  };
};

class PreventSleepTest : public ::testing::Test {
 protected:
  int count(std::string_view text) const { return log_.count(text); }

  testing::LogCapture log_{qm::log::kPreventSleep};
  FakeSystem system_;
};

TEST_F(PreventSleepTest, switching_on_twice_keeps_one_worker_and_logs_once) {
  PreventSleepSwitch keep_awake(system_.factory());
  ASSERT_TRUE(keep_awake.set(true));
  ASSERT_TRUE(keep_awake.set(true));
  // The total shows that the second call took no further hold, even one that was given back at
  // once.
  EXPECT_EQ(system_.holds, 1);
  EXPECT_EQ(count("已启用防睡眠"), 1);

  ASSERT_TRUE(keep_awake.set(false));
  EXPECT_EQ(system_.held, 0);
  EXPECT_EQ(count("已关闭防睡眠"), 1);
  // Off while off: success, nothing logged.
  ASSERT_TRUE(keep_awake.set(false));
  EXPECT_EQ(count("已关闭防睡眠"), 1);
}

TEST_F(PreventSleepTest, on_off_on_leaves_exactly_one_holder) {
  PreventSleepSwitch keep_awake(system_.factory());
  for (bool on : {true, false, true}) ASSERT_TRUE(keep_awake.set(on));
  // Two would mean that the first worker never let go, zero that the second start was lost.
  EXPECT_EQ(system_.held, 1);
  EXPECT_TRUE(keep_awake.is_on());
}

TEST_F(PreventSleepTest, failed_start_leaves_the_slot_empty_and_a_later_call_succeeds) {
  PreventSleepSwitch keep_awake(system_.factory());
  system_.mode = FakeSystem::Mode::kFails;
  auto failed = keep_awake.set(true);
  ASSERT_FALSE(failed);
  // The switch puts its own text before the backend's "denied".
  EXPECT_EQ(failed.error(), "调用 SetThreadExecutionState 失败: denied");
  EXPECT_FALSE(keep_awake.is_on());
  EXPECT_EQ(count("已启用防睡眠"), 0);

  // The same switch is used again, which shows that the failed start left nothing behind to block
  // the next one.
  system_.mode = FakeSystem::Mode::kHolds;
  ASSERT_TRUE(keep_awake.set(true));
  EXPECT_TRUE(keep_awake.is_on());
  EXPECT_EQ(system_.held, 1);
}

TEST_F(PreventSleepTest, start_report_time_out_gives_up_and_the_late_worker_lets_go) {
  PreventSleepSwitch keep_awake(system_.factory(), 100ms);
  system_.mode = FakeSystem::Mode::kHangsThenHolds;
  auto late = keep_awake.set(true);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "等待防睡眠线程初始化失败: timed out waiting on channel");
  EXPECT_FALSE(keep_awake.is_on());
  // The call waited for the worker, which took the requirement late and gave it back.
  EXPECT_EQ(system_.holds, 1);
  // One hold was counted and none is left, so release ran; without it the late worker would keep
  // the machine awake while the switch says off.
  EXPECT_EQ(system_.held, 0);
}

TEST_F(PreventSleepTest, worker_that_ends_without_a_report_is_a_closed_channel) {
  PreventSleepSwitch keep_awake(system_.factory());
  // The exception leaves hold before any status is returned, so the caller sees a closed channel,
  // an error distinct from the time-out.
  system_.mode = FakeSystem::Mode::kThrows;
  auto silent = keep_awake.set(true);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(),
            "等待防睡眠线程初始化失败: channel is empty and sending half is closed");
  EXPECT_FALSE(keep_awake.is_on());
  // Switching off still succeeds after the worker died.
  ASSERT_TRUE(keep_awake.set(false));
}

// Containers, WSL and desktops without systemd: nothing there can suspend the
// machine, so keep-awake holds nothing and succeeds, saying why in the log.
TEST_F(PreventSleepTest, without_a_sleep_manager_keep_awake_succeeds_with_a_warning) {
  PreventSleepSwitch keep_awake([] {
    // The fixed missing path makes the result independent of whether the machine running the test
    // has a system bus.
    return system_keep_awake_backend({.system_bus_socket = "/nonexistent/system_bus_socket"});
  });
  ASSERT_TRUE(keep_awake.set(true));
  // The switch counts as on although nothing is held, so callers see the same state as on a
  // machine with a sleep manager.
  EXPECT_TRUE(keep_awake.is_on());
  EXPECT_EQ(count("没有系统总线 (/nonexistent/system_bus_socket 不存在)"), 1);
  ASSERT_TRUE(keep_awake.set(false));
}

}  // namespace
}  // namespace qm::utils
