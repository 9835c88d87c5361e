// The runners of programs other than `openclaw`.
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "utils/shell/runners.h"

namespace qm::shell {
namespace {

// Checks how run_cmd and tool_version turn a program's exit and output into a trimmed text or an
// error.
TEST(RunCmd, answers_by_exit_code_and_the_streams_present) {
  struct Case {
    std::string line;
    Result<std::string> expected;
  };
  // On failure the error output comes first, then standard output, then a message with the exit
  // code. The single-quoted $HOME must reach tr unexpanded.
  const Case cases[] = {
      {"printf ' out \\n'", "out"},           {"echo out; echo err >&2; exit 2", fail("err")},
      {"echo ' out '; exit 2", fail("out")},  {"exit 3", fail("Command failed with exit code: 3")},
      {"echo '$HOME' | tr a-z A-Z", "$HOME"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_cmd(c.line), c.expected) << c.line;
}

TEST(ToolVersion, answers_trimmed_output_or_the_error_output) {
  test::TempHome temp;
  auto ok_tool = temp.write(temp.root / "ok-tool", "#!/bin/sh\necho \" v1.2.3 \"\n");
  auto bad_tool = temp.write(temp.root / "bad-tool", "#!/bin/sh\nexit 1\n");
  // Without the execute permission the scripts could not be started, and the cases would test a
  // start failure instead.
  std::filesystem::permissions(ok_tool, std::filesystem::perms::owner_all);
  std::filesystem::permissions(bad_tool, std::filesystem::perms::owner_all);
  EXPECT_EQ(tool_version(ok_tool.string()), "v1.2.3");
  // A silent failure gives an empty error here, not the exit-code message of run_cmd.
  EXPECT_EQ(tool_version(bad_tool.string()), fail(""));
  EXPECT_EQ(tool_version((temp.root / "missing").string()),
            fail("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace qm::shell
