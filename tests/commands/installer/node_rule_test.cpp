// The environment check, install_nodejs and the OpenClaw deployment judge the
// managed Node runtime by one rule: a runtime the check calls unfit is
// replaced by both installs, and one it calls fit is left alone by both, so
// the repair the dashboard offers never answers "ready" unchanged.
#include <gtest/gtest.h>

#include "commands/installer/deployment_fixture.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/node_deployment.h"
#include "commands/installer/openclaw_deployment.h"

namespace qm::commands::installer {
namespace {

class NodeRule : public DeploymentTest {
 protected:
  static std::string manifest(const std::optional<std::string>& range) {
    Json package = {{"name", "openclaw"}, {"version", "2026.9.6"}};
    if (range) package["engines"] = {{"node", *range}};
    return package.dump();
  }
  // The package as the deployment needs it, with its own Node range.
  std::vector<test::ZipFixtureEntry> package(const std::optional<std::string>& range) const {
    return {file("package/package.json", manifest(range)),
            file("package/openclaw.mjs", "// entry\n"), file("package/dist/index.js", "dist"),
            file("package/node_modules/dep/index.js", "dep")};
  }
  std::size_t node_requests() const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
      if (request.target.ends_with("node.zip")) ++count;
    return count;
  }
};

TEST_F(NodeRule, check_install_nodejs_and_deployment_agree_on_the_runtime) {
  const std::string newest = ">=24.16.0 <25 || >=26.1.0";
  struct Case {
    const char* runtime;
    std::optional<std::string> range;
    bool fits;
  };
  const Case cases[] = {
      {"v22.20.0", newest, false},
      {"v24.24.0", newest, true},
      {"v20.11.0", std::nullopt, false},
      {"v22.3.0", std::nullopt, true},
  };
  publish("node.zip", {file("bin/node", node_script("v24.24.0"), 0755)});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.runtime) + " against " + c.range.value_or("(no range)"));
    temp_home().write(install() / "package.json", manifest(c.range));
    place_node(c.runtime);
    auto status = check_environment_status();
    EXPECT_EQ(status.node_installed && status.node_version_ok, c.fits);

    auto before = node_requests();
    auto node = install_nodejs();
    ASSERT_TRUE(node.has_value());
    EXPECT_TRUE(node->success) << node->error.value_or("");
    EXPECT_EQ(node_requests() > before, !c.fits) << node->message;

    place_node(c.runtime);
    publish("OpenClaw.zip", package(c.range));
    before = node_requests();
    auto deployed = install_openclaw();
    ASSERT_TRUE(deployed.has_value());
    EXPECT_TRUE(deployed->success) << deployed->error.value_or("");
    EXPECT_EQ(node_requests() > before, !c.fits);
  }
}

}  // namespace
}  // namespace qm::commands::installer
