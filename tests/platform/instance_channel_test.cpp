#include "platform/instance_channel.h"

#include <future>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace qm::platform {
namespace {

class InstanceChannelTest : public ::testing::Test {
 protected:
  testing::TempDir dir_{"qm-runtime"};
  testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path()};
};

TEST_F(InstanceChannelTest, second_start_hands_over_to_the_first_and_the_channel_frees_on_exit) {
  std::promise<SecondStart> received;
  auto first = claim_single_instance(
      "qm-test", {}, [&](SecondStart start) { received.set_value(std::move(start)); });
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<ClaimedChannel>(*first));

  auto second = claim_single_instance("qm-test", {{"qm", "/some/path"}, "/work"}, [](SecondStart) {
    ADD_FAILURE() << "the second start must not listen";
  });
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  SecondStart start = received.get_future().get();
  EXPECT_EQ(start.args, (std::vector<std::string>{"qm", "/some/path"}));
  EXPECT_EQ(start.working_folder, "/work");

  // Once the first is gone, the next start claims the channel itself.
  first->emplace<HandedOver>();
  auto third = claim_single_instance("qm-test", {}, [](SecondStart) {});
  ASSERT_TRUE(third);
  EXPECT_TRUE(std::holds_alternative<ClaimedChannel>(*third));
}

}  // namespace
}  // namespace qm::platform
