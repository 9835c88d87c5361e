// Piped children: what the child started goes with it.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/piped_child.h"

namespace qm::platform {
namespace {

// The grandchild keeps the output pipe open after the child has ended; once
// the child's end is seen, the grandchild must be gone too, or the reader
// below would wait for the end of the output forever.
TEST(PipedChild, seeing_the_child_end_also_ends_what_it_started) {
  auto started = PipedChildStart::start(
      ChildSpec{.program = "/bin/sh", .args = {"-c", "sleep 1000 & echo started; exit 0"}});
  ASSERT_TRUE(started) << started.error();

  while (true) {
    auto state = started->child.try_wait();
    ASSERT_TRUE(state) << state.error();
    if (*state) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string output;
  char buffer[256];
  while (true) {
    auto read = started->output.read(buffer, sizeof buffer);
    ASSERT_TRUE(read) << read.error();
    if (*read == 0) break;
    output.append(buffer, *read);
  }
  EXPECT_EQ(output, "started\n");
}

}  // namespace
}  // namespace qm::platform
