// Finding and running `openclaw` (managed and found forms), its time limit, and the other runners.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "utils/shell/openclaw_command.h"
#include "utils/shell/runners.h"

namespace qm::shell {
namespace {

Json rule(std::vector<std::string> args, Json actions) {
  actions["args"] = std::move(args);
  return actions;
}

Json scenario(std::vector<Json> rules) {
  Json doc = Json::object();
  doc["rules"] = std::move(rules);
  return doc;
}

TEST(OpenclawCommand, managed_runtime_runs_node_with_the_entry_script_and_the_child_environment) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.install_found_fake(temp.home / ".local" / "bin");  // a launcher exists too
  temp.write(temp.config_path(), R"({"gateway":{"auth":{"mode":"token","token":"tok"}}})");
  temp.use_scenario(scenario({rule({"status"}, {{"stdout", "ok\n"}})}));
  std::string inherited_path = std::getenv("PATH");

  temp.env.set("OPENCLAW_HOME", (temp.home / "openclaw").string());  // left by an older manager

  auto out = run_openclaw({"status", "--json"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "ok\n");
  auto records = temp.records();
  ASSERT_EQ(records.size(), 1u);
  const auto& call = records[0];
  EXPECT_EQ(call["argv"], Json({"status", "--json"}));
  EXPECT_EQ(call["cwd"], (temp.home / "openclaw").string());
  const auto& env = call["env"];
  // OpenClaw reads OPENCLAW_HOME as the user's home: the install goes by the manager's name.
  EXPECT_FALSE(env.contains("OPENCLAW_HOME"));
  EXPECT_EQ(env["QUENLOW_OPENCLAW_HOME"], (temp.home / "openclaw").string());
  EXPECT_EQ(env["OPENCLAW_STATE_DIR"], temp.state.string());
  EXPECT_EQ(env["OPENCLAW_CONFIG_PATH"], temp.config_path().string());
  EXPECT_EQ(env["OPENCLAW_NO_RESPAWN"], "1");
  EXPECT_EQ(env["OPENCLAW_GATEWAY_TOKEN"], "tok");
  auto path = env["PATH"].get<std::string>();
  auto expected_start = (temp.home / ".local/bin").string() + ":" +
                        (temp.home / "openclaw/.runtime/node/bin").string() + ":";
  EXPECT_TRUE(path.starts_with(expected_start)) << path;
  EXPECT_TRUE(path.ends_with(":" + inherited_path)) << path;
}

TEST(OpenclawCommand, found_launcher_runs_directly_without_the_install_home) {
  test::TempHome temp;
  auto bin = temp.root / "npm-bin";
  temp.install_found_fake(bin);
  temp.env.set("PATH", bin.string() + ":/usr/bin:/bin");
  temp.use_scenario(scenario({rule({}, {{"stdout", "found"}})}));

  EXPECT_EQ(find_openclaw(), (bin / "openclaw").string());
  auto out = run_openclaw({"--version"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "found");
  auto env = temp.records().at(0)["env"];
  EXPECT_FALSE(env.contains("OPENCLAW_HOME"));
  EXPECT_FALSE(env.contains("QUENLOW_OPENCLAW_HOME"));
  EXPECT_FALSE(env.contains("OPENCLAW_GATEWAY_TOKEN"));
  EXPECT_EQ(env["OPENCLAW_NO_RESPAWN"], "1");
}

TEST(OpenclawCommand, user_launcher_without_the_managed_runtime_is_passed_over) {
  test::TempHome temp;
  temp.install_found_fake(temp.home / ".local" / "bin");
  temp.env.set("PATH", "/usr/bin:/bin");
  EXPECT_EQ(find_openclaw(), std::nullopt);
  auto out = run_openclaw({"status"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "找不到 openclaw 命令，请确保已通过 npm install -g openclaw 安装");

  auto bin = temp.root / "other";
  temp.install_found_fake(bin);
  temp.env.set("PATH", bin.string());
  EXPECT_EQ(find_openclaw(), (bin / "openclaw").string());
}

TEST(OpenclawCommand, managed_runtime_check_names_the_entry_script_first) {
  test::TempHome temp;
  auto entry = (temp.home / "openclaw" / "openclaw.mjs").string();
  auto node = (temp.home / "openclaw" / ".runtime/node/bin/node").string();
  EXPECT_EQ(check_managed_runtime().error(), "托管 OpenClaw 入口不存在: " + entry);
  temp.write(entry, "");
  EXPECT_EQ(check_managed_runtime().error(), "托管 Node Runtime 不存在: " + node);
  temp.write(node, "");
  EXPECT_TRUE(check_managed_runtime());
}

TEST(RunOpenclaw, a_failure_joins_standard_output_and_error_output) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({"both"}, {{"stdout", "a"}, {"stderr", "b\n"}, {"exit", 1}}),
                              rule({"none"}, {{"exit", 1}})}));
  EXPECT_EQ(run_openclaw({"both"}).error(), "a\nb");
  EXPECT_EQ(run_openclaw({"none"}).error(), "");
  EXPECT_EQ(run_openclaw_timeout({"both"}, 10).error(), "a\nb");
}

// The whole tree is ended at the limit: the grandchild that holds standard
// output open dies with the child, and the caller is not kept waiting.
TEST(RunOpenclawTimeout, ends_a_sleeping_child_and_its_grandchild_at_the_limit) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({"quiet"}, {{"grandchild_ms", 30000}, {"sleep_ms", 30000}}),
                              rule({"talky"}, {{"stdout", "partial"}, {"sleep_ms", 30000}}),
                              rule({"silent"}, {{"sleep_ms", 30000}})}));
  auto started = std::chrono::steady_clock::now();
  auto out = run_openclaw_timeout({"quiet"}, 1);
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::cout << "time-out answered after " << elapsed.count() << " s\n";
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "执行 openclaw 超时（1秒）");
  auto grandchild = temp.records().at(0)["grandchild_pid"].get<int>();
  EXPECT_TRUE(test::process_gone_soon(grandchild));

  EXPECT_EQ(run_openclaw_timeout({"silent"}, 0).error(), "执行 openclaw 超时（0秒）");
  EXPECT_EQ(run_openclaw_timeout({"talky"}, 1).error(), "执行 openclaw 超时（1秒）: partial");
}

TEST(RunOpenclawTimeout, a_child_with_much_output_that_ends_in_time_succeeds) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(scenario({rule({}, {{"stdout_bytes", 3000000}})}));
  auto out = run_openclaw_timeout({"dump"}, 30);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->size(), 3000000u);
}

TEST(RunCmd, answers_by_exit_code_and_the_streams_present) {
  struct Case {
    std::string line;
    Result<std::string> expected;
  };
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
  std::filesystem::permissions(ok_tool, std::filesystem::perms::owner_all);
  std::filesystem::permissions(bad_tool, std::filesystem::perms::owner_all);
  EXPECT_EQ(tool_version(ok_tool.string()), "v1.2.3");
  EXPECT_EQ(tool_version(bad_tool.string()), fail(""));
  EXPECT_EQ(tool_version((temp.root / "missing").string()),
            fail("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace qm::shell
