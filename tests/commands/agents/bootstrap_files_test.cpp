// The bootstrap files of an agent's workspace: only the fixed names, the
// agent's workspace, and the unified file lock's refusal.
#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/agents/bootstrap_files.h"
#include "support/temp_home.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

class BootstrapFiles : public ::testing::Test {
 protected:
  test::TempHome temp;
};

TEST_F(BootstrapFiles, names_outside_the_table_are_refused_before_any_file_work) {
  temp.write(temp.config_path(), "{broken");
  for (std::string name : {"agents.md", " AGENTS.md", "AGENTS.md ", "x/AGENTS.md", "../SOUL.md",
                           "/etc/passwd", "README.md", ""}) {
    auto read = read_agent_bootstrap_file("main", name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), "不允许访问此 bootstrap 文件") << name;
    auto written = write_agent_bootstrap_file("main", name, "x");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), "不允许访问此 bootstrap 文件") << name;
  }
  EXPECT_FALSE(fs::exists(temp.state / "workspace"));
}

TEST_F(BootstrapFiles, files_are_listed_read_and_written_in_the_agents_workspace) {
  temp.write(temp.config_path(), R"({"agents":{"list":[{"id":"a","workspace":"~/ws-a"}]}})");
  auto workspace = temp.home / "ws-a";

  auto listed = list_agent_bootstrap_files("a");
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const auto& file : *listed) {
    names.push_back(file.name);
    EXPECT_FALSE(file.exists) << file.name;
    EXPECT_EQ(file.path, path_text(workspace / file.name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md",
                                             "TOOLS.md", "HEARTBEAT.md", "BOOTSTRAP.md",
                                             "MEMORY.md"}));

  auto missing = read_agent_bootstrap_file("a", "SOUL.md");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(missing->content, "");
  EXPECT_FALSE(fs::exists(workspace));

  EXPECT_EQ(write_agent_bootstrap_file("a", "SOUL.md", "第一行\r\n第二行"), "SOUL.md 已保存");
  EXPECT_EQ(test::read_text(workspace / "SOUL.md"), "第一行\r\n第二行");
  auto read = read_agent_bootstrap_file("a", "SOUL.md");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->exists);
  EXPECT_EQ(read->content, "第一行\r\n第二行");
  EXPECT_EQ(read->path, path_text(workspace / "SOUL.md"));
  ASSERT_TRUE(write_agent_bootstrap_file("a", "SOUL.md", ""));
  EXPECT_EQ(test::read_text(workspace / "SOUL.md"), "");
  EXPECT_TRUE((*list_agent_bootstrap_files("a"))[1].exists);

  // An id no agent has uses the default workspace.
  ASSERT_TRUE(write_agent_bootstrap_file("nobody", "USER.md", "u"));
  EXPECT_EQ(test::read_text(temp.state / "workspace" / "USER.md"), "u");
}

TEST_F(BootstrapFiles, a_file_that_cannot_be_read_as_text_is_an_error_with_its_path) {
  auto workspace = temp.state / "workspace";
  fs::create_directories(workspace / "TOOLS.md");
  temp.write(workspace / "USER.md", std::string("\xff\xfe", 2));
  for (std::string name : {"TOOLS.md", "USER.md"}) {
    auto read = read_agent_bootstrap_file("main", name);
    ASSERT_FALSE(read) << name;
    EXPECT_TRUE(read.error().starts_with("读取 bootstrap 文件失败 (" + path_text(workspace / name) +
                                         "): "))
        << read.error();
  }
}

TEST_F(BootstrapFiles, a_protected_file_is_refused_and_left_as_it_was) {
  temp.write(temp.settings_path(), R"({"fileLocks":{"enabled":true}})");
  auto file = temp.write(temp.state / "workspace" / "AGENTS.md", "kept");
  auto refused = write_agent_bootstrap_file("main", "AGENTS.md", "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " + path_text(file));
  EXPECT_EQ(test::read_text(file), "kept");
  // An unprotected name of the same workspace is written.
  EXPECT_TRUE(write_agent_bootstrap_file("main", "MEMORY.md", "m"));
}

}  // namespace
}  // namespace qm::commands::agents
