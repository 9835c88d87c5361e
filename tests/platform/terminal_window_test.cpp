/*
 * Installs shell scripts as terminal emulators in a folder at the front of PATH, opens a window
 * through them and compares what they recorded with the expected command line. The record file is
 * the only channel back, since the emulator runs as a process of its own; the tests therefore poll
 * for it and clear it between runs.
 */
#include "platform/terminal_window.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A terminal emulator that writes its own name, its working folder and its
// arguments, each ended by NUL, to $TERMINAL_RECORD and ends.
class TerminalWindow : public ::testing::Test {
 protected:
  // TERMINAL is unset so that the setting of whoever runs the tests does not choose the emulator.
  // The system folders stay on PATH for the tools the script calls.
  TerminalWindow() {
    fs::create_directories(bin());
    home_.env.set("PATH", bin().string() + ":/usr/bin:/bin");
    home_.env.set("TERMINAL_RECORD", record().string());
    home_.env.unset("TERMINAL");
  }

  fs::path bin() const { return home_.root / "bin"; }
  fs::path record() const { return home_.root / "terminal-record"; }

  // The record is written under another name and then renamed, so a reader that sees the file sees
  // all of it.
  void install_emulator(const std::string& name) const {
    auto file = home_.write(bin() / name,
                            "#!/bin/sh\n{ basename \"$0\" | tr -d '\\n'; printf '\\0'; pwd | tr -d "
                            "'\\n'; printf '\\0'; for a in \"$@\"; do printf '%s\\0' "
                            "\"$a\"; done; } > \"$TERMINAL_RECORD.tmp\"\n"
                            "mv \"$TERMINAL_RECORD.tmp\" \"$TERMINAL_RECORD\"\n");
    fs::permissions(file, fs::perms::owner_all);
  }

  // The name, the working folder and the arguments the emulator got, once it has run.
  std::vector<std::string> recorded() const {
    // Waits up to 10 s (500 times 20 ms).
    for (int i = 0; i < 500 && !fs::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> parts;
    std::string text = test::read_text(record());
    // Each part ends at a NUL, so "a\0\0b\0" gives "a", "" and "b": empty arguments are kept, and
    // text after the last NUL is dropped.
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1)
      parts.push_back(text.substr(start, end - start));
    return parts;
  }

  test::TempHome home_;
};

TEST_F(TerminalWindow, the_script_runs_through_sh_in_the_chosen_emulator_from_the_home_folder) {
  install_emulator("x-terminal-emulator");
  install_emulator("my-term");
  struct Case {
    std::optional<std::string> terminal;
    std::string used;
  };
  // The unset case must come first, because the loop sets TERMINAL but does not unset it again.
  // Blanks alone count as unset.
  const std::vector<Case> cases{
      {std::nullopt, "x-terminal-emulator"},
      {"   ", "x-terminal-emulator"},
      {"my-term", "my-term"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal.value_or("(unset)"));
    // Without this, recorded() would return at once with the record of the previous case.
    fs::remove(record());
    if (c.terminal) home_.env.set("TERMINAL", *c.terminal);
    ASSERT_TRUE(open_terminal_window("echo 'it ran'; read -r x").has_value());
    EXPECT_EQ(recorded(), (std::vector<std::string>{c.used, fs::canonical(home_.home).string(),
                                                    "-e", "sh", "-c", "echo 'it ran'; read -r x"}));
  }
}

TEST_F(TerminalWindow, an_emulator_that_cannot_start_is_named_in_the_error) {
  auto missing = open_terminal_window("true");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("启动终端 x-terminal-emulator 失败: "))
      << missing.error();

  home_.env.set("TERMINAL", "no-such-term");
  missing = open_terminal_window("true");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("启动终端 no-such-term 失败: ")) << missing.error();
}

}  // namespace
}  // namespace qm::platform
