// The bootstrap files of an agent's workspace: only the fixed names, the
// agent's workspace, and the unified file lock's refusal.
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_EQ(names,
            (std::vector<std::string>{"AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md", "TOOLS.md",
                                      "HEARTBEAT.md", "BOOTSTRAP.md", "MEMORY.md"}));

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

  // An id no agent has gets the folder OpenClaw would give it, never the
  // default agent's.
  ASSERT_TRUE(write_agent_bootstrap_file("nobody", "USER.md", "u"));
  EXPECT_EQ(test::read_text(temp.state / "workspace-nobody" / "USER.md"), "u");
  EXPECT_FALSE(fs::exists(temp.state / "workspace"));
}

TEST_F(BootstrapFiles, a_file_that_cannot_be_read_as_text_is_an_error_with_its_path) {
  auto workspace = temp.state / "workspace";
  fs::create_directories(workspace / "TOOLS.md");
  temp.write(workspace / "USER.md", std::string("\xff\xfe", 2));
  for (std::string name : {"TOOLS.md", "USER.md"}) {
    auto read = read_agent_bootstrap_file("main", name);
    ASSERT_FALSE(read) << name;
    EXPECT_TRUE(
        read.error().starts_with("读取 bootstrap 文件失败 (" + path_text(workspace / name) + "): "))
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

constexpr std::string_view kOutside = "仅允许访问 workspace 中的 bootstrap 文件";

// The workspace is written by the agent itself (or synced), so a link there
// may lead anywhere: neither a read nor a write goes through one that leaves.
TEST_F(BootstrapFiles, links_that_leave_the_workspace_are_refused_and_their_targets_kept) {
  auto workspace = temp.state / "workspace";
  fs::create_directories(workspace);
  auto victim = temp.write(temp.home / "victim.txt", "victim");
  auto key = temp.write(temp.home / ".ssh" / "id_rsa", "PRIVATE KEY");
  fs::create_symlink(victim, workspace / "TOOLS.md");
  fs::create_symlink("../../.ssh/id_rsa", workspace / "AGENTS.md");
  fs::create_symlink(temp.home / "gone.md", workspace / "SOUL.md");  // dangling
  fs::create_symlink("IDENTITY-hop.md", workspace / "IDENTITY.md");  // a chain that leaves
  fs::create_symlink(temp.home / "gone-too.md", workspace / "IDENTITY-hop.md");
  fs::create_symlink(temp.home, workspace / "home");
  fs::create_symlink("home/victim.txt", workspace / "USER.md");  // through a linked folder

  for (std::string name : {"TOOLS.md", "AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md"}) {
    auto read = read_agent_bootstrap_file("main", name);
    ASSERT_FALSE(read) << name << ": " << read->content;
    EXPECT_EQ(read.error(), kOutside) << name;
    auto written = write_agent_bootstrap_file("main", name, "pwned");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), kOutside) << name;
    EXPECT_TRUE(fs::is_symlink(workspace / name)) << name;
  }
  EXPECT_EQ(test::read_text(victim), "victim");
  EXPECT_EQ(test::read_text(key), "PRIVATE KEY");
  EXPECT_FALSE(fs::exists(temp.home / "gone.md"));
  EXPECT_FALSE(fs::exists(temp.home / "gone-too.md"));
}

// A link that stays inside is read, and a write replaces the name: the new
// file takes the link's place and the file it pointed at keeps its bytes.
TEST_F(BootstrapFiles, a_link_inside_the_workspace_is_read_and_replaced_on_write) {
  temp.write(temp.config_path(), R"({"agents":{"list":[{"id":"a","workspace":"~/ws-link"}]}})");
  auto real = temp.home / "ws-real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, temp.home / "ws-link");  // a linked workspace is fine
  auto notes = temp.write(real / "notes" / "heartbeat.md", "old");
  fs::create_symlink("notes/heartbeat.md", real / "HEARTBEAT.md");
  fs::create_symlink("notes/missing.md", real / "BOOTSTRAP.md");

  auto read = read_agent_bootstrap_file("a", "HEARTBEAT.md");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->exists);
  EXPECT_EQ(read->content, "old");
  auto dangling = read_agent_bootstrap_file("a", "BOOTSTRAP.md");
  ASSERT_TRUE(dangling) << dangling.error();
  EXPECT_FALSE(dangling->exists);

  for (std::string name : {"HEARTBEAT.md", "BOOTSTRAP.md"}) {
    ASSERT_EQ(write_agent_bootstrap_file("a", name, "new"), name + " 已保存");
    EXPECT_FALSE(fs::is_symlink(real / name)) << name;
    EXPECT_EQ(test::read_text(real / name), "new") << name;
  }
  EXPECT_EQ(test::read_text(notes), "old");
  EXPECT_FALSE(fs::exists(real / "notes" / "missing.md"));
  for (const auto& entry : fs::directory_iterator(real))  // no temporary file left
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// A FIFO in the workspace would hold a reader for good (and with it the
// host's exit); it is refused at once, as is anything but a regular file.
TEST_F(BootstrapFiles, a_fifo_is_refused_at_once_and_left_in_place) {
  auto workspace = temp.state / "workspace";
  fs::create_directories(workspace);
  auto fifo = workspace / "SOUL.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(workspace / "USER.md");

  auto reading =
      std::async(std::launch::async, [] { return read_agent_bootstrap_file("main", "SOUL.md"); });
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Lets a reader stuck in open() go: a writer comes and leaves at once.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    reading.wait();
    FAIL() << "the read waited on the FIFO";
  }
  auto read = reading.get();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "读取 bootstrap 文件失败 (" + path_text(fifo) + "): 不是普通文件");

  const std::pair<std::string, std::string> refused[] = {
      {"SOUL.md", "不是普通文件"}, {"USER.md", "Is a directory (os error 21)"}};
  for (const auto& [name, cause] : refused) {
    auto written = write_agent_bootstrap_file("main", name, "x");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(),
              "写入 bootstrap 文件失败 (" + path_text(workspace / name) + "): " + cause);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(workspace / "USER.md"));
}

}  // namespace
}  // namespace qm::commands::agents
