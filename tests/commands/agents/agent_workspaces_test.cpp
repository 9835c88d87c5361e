// Agents whose entries name no workspace, as `openclaw agents add` writes
// them, seen through the commands: each agent reads and writes its own folder.
#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/agents/agent_commands.h"
#include "commands/agents/bootstrap_files.h"
#include "commands/memory/memory_workspace.h"
#include "support/temp_home.h"

namespace qm::commands::agents {
namespace {

namespace fs = std::filesystem;

// Neither entry names a workspace, so both folders come from the default: "main" gets ~/clawd
// itself and "ops" gets ~/clawd/ops, a folder inside the first one's.
TEST(AgentWorkspaces, an_agent_without_a_workspace_never_writes_into_another_agents_folder) {
  test::TempHome temp;
  // The text carries a comment and unquoted keys, so reading it as strict JSON would fail before
  // any folder is worked out.
  temp.write(temp.config_path(), R"(// two agents, folders left to OpenClaw
{ agents: { defaults: { workspace: "~/clawd" }, list: [ { id: "main" }, { id: "ops" } ] } })");
  const auto main_ws = temp.home / "clawd";
  const auto ops_ws = temp.home / "clawd" / "ops";
  temp.write(main_ws / "SOUL.md", "main's soul");
  temp.write(main_ws / "MEMORY.md", "main remembers");
  temp.write(ops_ws / "MEMORY.md", "ops remembers");

  auto agents = get_agents_list();
  ASSERT_TRUE(agents) << agents.error();
  ASSERT_EQ(agents->size(), 2u);
  EXPECT_EQ((*agents)[0].workspace, path_text(main_ws));
  EXPECT_EQ((*agents)[1].workspace, path_text(ops_ws));

  // There is no SOUL.md for "ops" yet while "main" has one, so a write that fell back to the
  // default folder would overwrite "main's soul" instead of making a new file.
  ASSERT_TRUE(write_agent_bootstrap_file("ops", "SOUL.md", "ops's soul"));
  EXPECT_EQ(test::read_text(ops_ws / "SOUL.md"), "ops's soul");
  EXPECT_EQ(test::read_text(main_ws / "SOUL.md"), "main's soul");
  auto mains = read_agent_bootstrap_file("main", "SOUL.md");
  ASSERT_TRUE(mains) << mains.error();
  EXPECT_EQ(mains->content, "main's soul");

  auto overview = memory::get_memory_workspace_overview();
  ASSERT_TRUE(overview) << overview.error();
  std::vector<std::string> listed;
  for (const auto& workspace : overview->workspaces)
    for (const auto& file : workspace.files)
      if (file.exists) listed.push_back(workspace.agent_id + " " + file.path);
  // The whole list is compared, so a nested MEMORY.md reported under "main" as well, or a file
  // listed twice, would fail here.
  EXPECT_EQ(listed, (std::vector<std::string>{"main " + path_text(main_ws / "MEMORY.md"),
                                              "ops " + path_text(ops_ws / "MEMORY.md")}));
}

}  // namespace
}  // namespace qm::commands::agents
