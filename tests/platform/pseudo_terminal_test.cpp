/*
 * Runs a shell on a pseudo terminal and reads until the output ends, though a background job still
 * holds the terminal.
 */
#include "platform/pseudo_terminal.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(PseudoTerminal,
     a_program_left_on_the_terminal_does_not_hold_the_output_open_after_the_shell_ends) {
  auto terminal = PseudoTerminal::open({});
  ASSERT_TRUE(terminal) << terminal.error();
  auto child =
      (*terminal)->start({.program = "/bin/sh", .environment = {{"PATH", "/usr/bin:/bin"}}});
  ASSERT_TRUE(child) << child.error();
  // The background job keeps the terminal open after the shell has gone.
  ASSERT_TRUE((*terminal)->write_all("sleep 20 & echo $! > /dev/null; exit 5\n"));
  char block[4096];
  // A failed try_wait counts as ended too, so an error cannot keep the read loop waiting; the exit
  // code check then decides.
  auto shell_ended = [&] {
    auto code = child->try_wait();
    return !code || code->has_value();
  };
  while ((*terminal)->read(block, sizeof block, shell_ended) > 0) {
  }
  EXPECT_EQ(child->exit_code_within(std::chrono::seconds(1)), 5);
}

}  // namespace
}  // namespace qm::platform
