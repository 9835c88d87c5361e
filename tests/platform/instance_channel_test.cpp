#include "platform/instance_channel.h"

#include <cstdlib>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qm-runtime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(InstanceChannelTest, second_start_hands_over_to_the_first_and_the_channel_frees_on_exit) {
  std::promise<SecondStart> received;
  auto first = claim_single_instance("qm-test", {}, [&](SecondStart start) {
    received.set_value(std::move(start));
  });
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
