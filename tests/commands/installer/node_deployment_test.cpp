/*
 * Runs install_nodejs against a local test server and a temporary home. Tests place an existing
 * runtime, publish an archive or neither, then read the result, the folders and the requests the
 * server saw. A failed or refused install still returns a value: the outcome is in its success
 * flag, message and error text. Installs share one claim per process, which a test can hold to
 * play a second running operation.
 */
#include "commands/installer/node_deployment.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/installer/deployment_fixture.h"
#include "commands/installer/installer_busy.h"
#include "platform/folder_removal.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

using NodeDeployment = DeploymentTest;

TEST_F(NodeDeployment, supported_runtime_answers_ready_without_any_request) {
  place_node("v22.3.0");
  auto result = install_nodejs();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->message, "Node.js Runtime 已就绪");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NodeDeployment, old_runtime_is_replaced_whole_with_tools_beside_node) {
  place_node("v20.11.0");
  // The new archive has no stale.txt, so finding it afterwards would mean the archive was merged
  // over the old folder.
  temp_home().write(runtime() / "node" / "stale.txt", "old");
  // The archive's top folder node-v24 is dropped on the way in, and its tools folder ends up
  // beside node instead of inside it.
  publish("node.zip",
          {file("node-v24/bin/node", node_script("v24.24.0"), 0755),
           file("node-v24/LICENSE", "license"), file("node-v24/tools/git/bin/git", "git", 0755)});
  auto result = install_nodejs();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_EQ(result->message, "Node.js Runtime 已就绪 (v24.24.0)");
  EXPECT_TRUE(fs::exists(runtime() / "node" / "bin" / "node"));
  EXPECT_TRUE(fs::exists(runtime() / "node" / "LICENSE"));
  EXPECT_TRUE(fs::exists(runtime() / "tools" / "git" / "bin" / "git"));
  EXPECT_FALSE(fs::exists(runtime() / "node" / "stale.txt"));
  EXPECT_FALSE(fs::exists(state() / "cache" / "packages" / "linux-x64-node.zip"));
}

// The old runtime is deleted only once the new one is at its place.
TEST_F(NodeDeployment, the_old_runtime_is_deleted_after_the_new_one_took_its_place) {
  place_node("v20.11.0");
  publish("node.zip", {file("bin/node", node_script("v24.24.0"), 0755)});
  std::vector<std::string> seen;
  platform::set_removal_device_probe_for_tests([&](const fs::path& folder, std::uint64_t&) {
    auto name = folder.filename().string();
    // The first matching removal is recorded and later ones are ignored, since by then the old
    // files may already be partly gone.
    if ((name.starts_with(".node-runtime-") || name.starts_with(".runtime-replaced-")) &&
        seen.empty())
      seen = {test::read_text(runtime() / "node" / "bin" / "node"),
              test::read_text(folder / "node" / "bin" / "node")};
  });
  auto result = install_nodejs();
  // Cleared before the ASSERT, which can leave the test early: the probe holds references to
  // locals such as seen.
  platform::set_removal_device_probe_for_tests({});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  // The first text was read at the runtime's place, the second from the folder about to be
  // deleted.
  EXPECT_EQ(seen, (std::vector<std::string>{node_script("v24.24.0"), node_script("v20.11.0")}));
  for (const auto& entry : fs::directory_iterator(install()))
    EXPECT_EQ(entry.path().filename(), ".runtime") << entry.path();
}

TEST_F(NodeDeployment, unreadable_version_is_reported_as_unknown) {
  // This node exits with 3 and prints no version. The install still succeeds and the message alone
  // shows the gap.
  publish("node.zip", {file("bin/node", "#!/bin/sh\nexit 3\n", 0755)});
  auto result = install_nodejs();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_EQ(result->message, "Node.js Runtime 已就绪 (未知版本)");
}

TEST_F(NodeDeployment, failed_download_answers_masked_error_and_keeps_the_old_runtime) {
  place_node("v20.0.0");
  // No node.zip was published, so the download has nothing to fetch.
  auto result = install_nodejs();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->message, "Node.js Runtime 安装失败");
  ASSERT_TRUE(result->error.has_value());
  EXPECT_EQ(result->error->find("http://"), std::string::npos) << *result->error;
  EXPECT_NE(result->error->find("[已隐藏链接]"), std::string::npos) << *result->error;
  EXPECT_EQ(test::read_text(runtime() / "node" / "bin" / "node"), node_script("v20.0.0"));
}

TEST_F(NodeDeployment, second_operation_while_one_runs_is_refused_without_a_request) {
  auto running = claim_installer_operation();
  ASSERT_TRUE(running.has_value());
  auto result = install_nodejs();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->error, std::string(kInstallerBusyText));
  // The refused install must not release the claim that running still holds.
  EXPECT_FALSE(claim_installer_operation().has_value());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NodeDeployment, operation_can_be_claimed_again_once_the_previous_one_ended) {
  {
    // The claim ends with the object that holds it, here at the closing brace.
    auto first = claim_installer_operation();
    ASSERT_TRUE(first.has_value());
  }
  place_node("v24.0.0");
  EXPECT_TRUE(install_nodejs()->success);
  // Also shows that install_nodejs gave back its own claim when it returned.
  EXPECT_TRUE(claim_installer_operation().has_value());
}

}  // namespace
}  // namespace qm::commands::installer
