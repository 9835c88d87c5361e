#include "platform/machine.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::platform {
namespace {

TEST(Machine, distribution_name_is_the_pretty_name_of_os_release_else_unknown) {
  test::TempHome temp;
  const auto file = temp.root / "os-release";
  struct Case {
    const char* text;  // nullptr: no file
    const char* expected;
  };
  const Case cases[] = {
      {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'\r\nID=arch\r\n", "Arch Linux"},
      {"PRETTY_NAME=Gentoo\n", "Gentoo"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", "Say \"hi\" \\ $x"},
      {"# PRETTY_NAME=\"commented\"\nXPRETTY_NAME=x\nNAME=Other\n", "unknown"},
      {"PRETTY_NAME=\"\"\n", "unknown"},
      {"", "unknown"},
      {nullptr, "unknown"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    if (c.text) temp.write(file, c.text);
    set_os_release_path_for_tests(file);
    EXPECT_EQ(distribution_name(), c.expected) << (c.text ? c.text : "(no file)");
  }
  set_os_release_path_for_tests({});
}

}  // namespace
}  // namespace qm::platform
