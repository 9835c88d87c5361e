/*
 * Opens the install wizards through fake programs and then runs the scripts they were given. The
 * fake terminal does not run its script but saves it; the test waits for that file, compares it
 * with the generated script, and runs it with sh. The fake npm, openclaw and xdg-open leave their
 * arguments in files in the home, which show what the wizard did without installing or opening
 * anything.
 */
#include "commands/updates/install_terminal.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "platform/child_process.h"

namespace qm::commands::updates {
namespace {

namespace fs = std::filesystem;

// Fake programs in a folder of their own: a terminal that records the script
// it was given, and npm, openclaw and xdg-open that record what they get. The
// files a test waits for are written whole and then moved into place, so the
// wait never reads one half-written.
class InstallTerminal : public installer::InstallerTest {
 protected:
  InstallTerminal() {
    fs::create_directories(bin());
    // The fakes come first, so they win over installed programs, while the system folders still
    // supply the shell tools the fakes use.
    env().set("PATH", bin().string() + ":/usr/bin:/bin");
    env().unset("TERMINAL");
    // The script is taken from the fourth argument, so a change in how the terminal is called
    // shows up here.
    program("x-terminal-emulator",
            "printf '%s' \"$4\" > \"$HOME/script.tmp\"; mv \"$HOME/script.tmp\" \"$HOME/script\"");
    program("xdg-open",
            "printf '%s' \"$*\" > \"$HOME/opened.tmp\"; mv \"$HOME/opened.tmp\" \"$HOME/opened\"");
    // Kept under another name so that this folder offers no "openclaw". The fake npm copies it
    // into place, as an installation would.
    program("openclaw-fake",
            "printf '%s\\n' \"$*\" >> \"$HOME/openclaw-calls\"; echo OpenClaw 2026.9.6");
    program("npm",
            "printf '%s\\n' \"$*\" >> \"$HOME/npm-calls\"\n"
            "mkdir -p \"$HOME/.npm-global/bin\"\n"
            "cp \"" +
                (bin() / "openclaw-fake").string() + "\" \"$HOME/.npm-global/bin/openclaw\"");
  }

  fs::path bin() const { return temp() / "bin"; }

  void program(const std::string& name, const std::string& body) {
    // Needs both the interpreter line and, below, the right to execute, or it could not be started
    // by name.
    auto file = temp_home().write(bin() / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
  }

  static std::string wait_for(const fs::path& file) {
    // At most 500 waits of 20 ms, about ten seconds. After that the file is read even if it never
    // came, and the comparison in the test fails.
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test::read_text(file);
  }

  // What the wizard prints, its last prompt answered by the end of input.
  std::string run_wizard(std::string_view script) const {
    auto output = platform::run_to_end({.program = "sh",
                                        .args = {"-c", std::string(script)},
                                        .environment = platform::current_environment()});
    EXPECT_TRUE(output.has_value());
    // A command that is missing or fails with a message would show up here.
    EXPECT_EQ(output->stderr_bytes, "");
    return output->stdout_bytes;
  }
};

TEST_F(InstallTerminal, only_the_exact_type_words_open_a_wizard) {
  // Case, a trailing space, an empty text and an appended command are all refused, and the error
  // repeats the type unchanged.
  for (std::string type : {"node", "NodeJS", "OPENCLAW", "openclaw ", "", "openclaw;id"}) {
    auto opened = open_install_terminal(type);
    ASSERT_FALSE(opened.has_value()) << type;
    EXPECT_EQ(opened.error(), "未知的安装类型: " + type);
  }
  // Shows that no script reached the terminal.
  EXPECT_FALSE(fs::exists(home() / "script"));
}

TEST_F(InstallTerminal, the_openclaw_wizard_installs_into_the_users_npm_folder_and_configures) {
  ASSERT_EQ(open_install_terminal("openclaw"), "已打开安装终端");
  auto script = wait_for(home() / "script");
  EXPECT_EQ(script, install_wizard_script("openclaw"));

  auto printed = run_wizard(script);
  for (const char* text : {"OpenClaw 安装向导", "正在安装 OpenClaw...", "初始化配置...",
                           "安装完成！", "OpenClaw 2026.9.6", "按回车键关闭此窗口"})
    EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
  EXPECT_NE(printed.find("\033[36m========================================\033[0m"),
            std::string::npos);
  // One line means one call, with the prefix inside the user's home and not a system folder.
  EXPECT_EQ(test::read_text(home() / "npm-calls"),
            "install -g --prefix " + home().string() + "/.npm-global openclaw@latest\n");
  // Calls are appended in order: the gateway mode is set first, then the version is asked for.
  EXPECT_EQ(test::read_text(home() / "openclaw-calls"),
            "config set gateway.mode local\n--version\n");
}

TEST_F(InstallTerminal, the_node_wizard_shows_and_opens_the_download_page_without_elevation) {
  ASSERT_EQ(open_install_terminal("nodejs"), "已打开安装终端");
  auto script = wait_for(home() / "script");
  EXPECT_EQ(script, install_wizard_script("nodejs"));
  for (const char* elevation : {"sudo", "pkexec"})
    EXPECT_EQ(script.find(elevation), std::string::npos) << elevation;

  auto printed = run_wizard(script);
  for (const char* text : {"Node.js 安装向导", "请从以下地址下载安装 Node.js:",
                           "https://nodejs.org/en/download", "安装完成后请重启 Tessaro Quenlow"})
    EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
  // Waits again, because the page opener may still be writing when the wizard has ended.
  EXPECT_EQ(wait_for(home() / "opened"), "https://nodejs.org/en/download");
}

}  // namespace
}  // namespace qm::commands::updates
