// The runners against the real OpenClaw laid out by setup-openclaw.sh.
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm::commands::cli {
namespace {

class RealOpenclaw : public ::testing::Test {
 protected:
  void SetUp() override {
    install = test::real_openclaw_install();
    if (!test::real_openclaw_present(install))
      GTEST_SKIP() << "no OpenClaw at " << install << "; run tests/integration/setup-openclaw.sh";
    temp.emplace();
    std::filesystem::create_directory_symlink(install, temp->home / "openclaw");
  }
  std::filesystem::path install;
  std::optional<test::TempHome> temp;
};

TEST_F(RealOpenclaw, the_managed_runtime_answers_its_version_and_reads_the_configuration) {
  auto version =
      text_result(run_openclaw({.args = {"--version"}, .limit = std::chrono::seconds(60)}));
  ASSERT_TRUE(version) << version.error();
  EXPECT_TRUE(version->starts_with("OpenClaw ")) << *version;

  temp->write(temp->config_path(), R"({"gateway":{"port":18790}})");
  auto port = text_result(
      run_openclaw({.args = {"config", "get", "gateway.port"}, .limit = std::chrono::seconds(60)}));
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(std::string(port->substr(0, port->find_last_not_of("\r\n") + 1)), "18790");

  auto missing = text_result(
      run_openclaw({.args = {"config", "get", "gateway.bind"}, .limit = std::chrono::seconds(60)}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gateway.bind"), std::string::npos) << missing.error();
}

// A `~/` path of openclaw.json is the user's, not one inside the install
// folder that the next update clears.
TEST_F(RealOpenclaw, a_workspace_under_the_home_resolves_under_the_real_home) {
  temp->write(temp->config_path(), R"({"agents":{"defaults":{"workspace":"~/ws"}}})");
  auto listed = text_result(
      run_openclaw({.args = {"agents", "list", "--json"}, .limit = std::chrono::seconds(120)}));
  ASSERT_TRUE(listed) << listed.error();
  auto agents = parse_json(listed->substr(std::min(listed->find('['), listed->size())));
  ASSERT_TRUE(agents && agents->is_array() && !agents->empty()) << *listed;
  EXPECT_EQ((*agents)[0].value("workspace", ""), (temp->home / "ws").string()) << *listed;
}

}  // namespace
}  // namespace qm::commands::cli
