// The channel plug-ins against the fake `openclaw`: their status read out of
// noisy plug-in lists and package files, their installation as each release
// wants it, and the login wizards left to the user.
#include <gtest/gtest.h>

#include "base/args.h"
#include "commands/channels/channel_plugins.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

// The plug-in list as 2026.5 prints it to a colour terminal: warnings first,
// a summary after the document.
std::string noisy_list(const std::string& plugins) {
  // The colour sequences contain "[" on both sides of the document, so a reader that takes the
  // first bracket as the start of the JSON, or expects it to run to the end of the output, fails
  // on this text. The argument is spliced in raw and has to be a JSON array.
  return "\x1b[33mConfig warnings:\x1b[0m\n- plugins.entries.old: plugin not found\n"
         "{\"plugins\":" +
         plugins + "}\nListed plugins (colour: \x1b[32mok\x1b[0m)\n";
}

// The tests script the fake launcher with use_scenario, run a plug-in function and then read back
// the recorded command lines. A later use_scenario replaces the answers but not the records.
class ChannelPlugins : public ::testing::Test {
 protected:
  // No registry: WeChat's version comes from the built-in table, for a
  // release that does not say which it is.
  void SetUp() override {
    temp.install_managed_fake();
    temp.install_fake_npm("", 1);
  }

  // Without the release's `--version`, asked while WeChat's version is chosen.
  std::vector<Json> openclaw_calls() const {
    // The calls come in the order they were recorded and add up over a test until records_path()
    // is removed, so a test that compares the whole list after earlier runs deletes that file
    // first.
    std::vector<Json> calls;
    for (const auto& record : temp.records())
      if (record["argv"] != Json::array({"--version"})) calls.push_back(record["argv"]);
    return calls;
  }

  test::TempHome temp;
};

TEST_F(ChannelPlugins, status_is_read_from_a_noisy_plugin_list_per_candidate_id) {
  // The blank entry in the middle must not show up among the bound account ids.
  temp.write(temp.state / "openclaw-weixin" / "accounts.json", R"(["wx-1"," ","wx-2"])");
  // Each entry covers one rule: Feishu is disabled and still counts as installed, "wechat" has
  // neither name nor version, so its id serves as the name, and the DingTalk version is a number,
  // not a text, and reads as null. QQ Bot is not listed at all.
  temp.use_scenario({{"rules", {{{"args", {"plugins", "list", "--json"}}, {"stdout", noisy_list(R"([
        {"id":"feishu","name":"Feishu","version":"2026.5.7","enabled":false},
        {"id":"wechat"},
        {"id":"ddingtalk","name":"DingTalk community","version":3}])")}}}}});
  testing::LogCapture log(log::kConfig);

  EXPECT_EQ(
      OrderedJson(*check_feishu_plugin()),
      OrderedJson::parse(R"({"installed":true,"version":"2026.5.7","plugin_name":"Feishu"})"));
  // The log wraps the version as Some("..."), while the status holds the bare text.
  EXPECT_EQ(log.count("info\t[飞书插件] ✓ 飞书插件已安装: Feishu Some(\"2026.5.7\")\n"), 1)
      << log.text();
  // The second candidate, without a name or version, after a list fetched twice.
  EXPECT_EQ(
      OrderedJson(*check_weixin_plugin()),
      OrderedJson::parse(
          R"({"installed":true,"version":null,"plugin_name":"wechat","bound_account_ids":["wx-1","wx-2"],)"
          R"("install_refusal":null})"));
  EXPECT_EQ(OrderedJson(*check_dingtalk_plugin()),
            OrderedJson::parse(
                R"({"installed":true,"version":null,"plugin_name":"DingTalk community"})"));
  EXPECT_EQ(OrderedJson(*check_qqbot_plugin()),
            OrderedJson::parse(R"({"installed":false,"version":null,"plugin_name":null})"));
  EXPECT_EQ(log.count("info\t[QQ Bot 插件] 检查 QQ Bot 插件安装状态...\n"), 1);
  EXPECT_EQ(log.count("info\t[QQ Bot 插件] ✗ QQ Bot 插件未安装\n"), 1);
  // The list is fetched again for each candidate id tried. Feishu matches at its first fetch and
  // WeChat at its second, which leaves three for DingTalk and QQ Bot together.
  EXPECT_EQ(openclaw_calls().size(), 6u);
}

TEST_F(ChannelPlugins,
       an_unreadable_list_falls_back_to_the_package_files_and_else_reads_not_installed) {
  // The error is the start of the logged text. For broken JSON it stops after the colon, since the
  // parser's own message follows there.
  struct Case {
    const char* what;
    Json rule;  // the answer of `plugins list --json`
    std::string error;
  };
  const Case cases[] = {
      {"a failing run", {{"stderr", "boom"}, {"exit", 1}}, "boom"},
      {"no JSON", {{"stdout", "nothing listed"}}, "无法从 plugins list 输出中提取 JSON"},
      {"broken JSON", {{"stdout", "{\"plugins\":[}"}}, "解析 plugins list JSON 失败: "},
      {"no plugins array",
       {{"stdout", R"({"ok":false,"error":{"message":"x"}})"}},
       "plugins list JSON 中缺少 plugins 数组"},
  };
  for (const auto& c : cases) {
    // The row is const, so the command's arguments are added to a copy of its rule.
    auto rule = c.rule;
    rule["args"] = {"plugins", "list", "--json"};
    temp.use_scenario({{"rules", {rule}}});
    // The previous round ended by writing a package file under this folder. Left in place, it
    // would answer the status and the warning checked next would not be logged.
    fs::remove_all(temp.home / "openclaw" / "dist");
    {
      // The inner block ends this capture before the second one starts, so the warnings logged
      // here do not count against the check for no warnings below.
      testing::LogCapture log(log::kConfig);
      EXPECT_FALSE(qqbot_plugin_status().installed) << c.what;
      EXPECT_EQ(log.count("warning\t[QQ Bot 插件] 检查插件列表失败: " + c.error), 1)
          << c.what << log.text();
      // QQ Bot logs the warning and stops there, without a second line that says the plug-in is
      // not installed.
      EXPECT_EQ(log.count("✗ QQ Bot 插件未安装"), 0) << c.what;
      EXPECT_FALSE(dingtalk_plugin_status().installed);
      // DingTalk alone says "not installed" after the warning too.
      EXPECT_EQ(log.count("info\t[钉钉插件] ✗ 钉钉插件未安装\n"), 1) << c.what;
    }
    // The package file of the runtime folder answers, and no warning is logged.
    temp.write(temp.home / "openclaw" / "dist" / "extensions" / "qqbot" / "package.json",
               R"({"name":"@openclaw/qqbot","version":"1.2.3"})");
    // The list is still unreadable at this point; what changed is the package file, and it
    // supplies both the version and the name shown.
    testing::LogCapture log(log::kConfig);
    EXPECT_EQ(OrderedJson(qqbot_plugin_status()),
              OrderedJson::parse(
                  R"({"installed":true,"version":"1.2.3","plugin_name":"@openclaw/qqbot"})"))
        << c.what;
    EXPECT_EQ(log.count("warning"), 0) << c.what << log.text();
  }
  // A package file that is an array still counts, named after its folder.
  temp.write(temp.home / "openclaw" / "extensions" / "feishu" / "package.json", "[1]");
  // The last row's scenario still holds, so the list has no plugins array and the folder has to
  // answer. This one lies directly under the runtime folder's extensions, not under dist.
  EXPECT_EQ(OrderedJson(feishu_plugin_status()),
            OrderedJson::parse(R"({"installed":true,"version":null,"plugin_name":"feishu"})"));
}

TEST_F(ChannelPlugins, a_missing_launcher_reads_as_not_installed_with_its_error_logged) {
  fs::remove_all(temp.home / "openclaw");
  // With the managed launcher gone, a short search path keeps an openclaw from elsewhere on the
  // developer's own PATH from being found and run.
  temp.env.set("PATH", "/usr/bin:/bin");
  testing::LogCapture log(log::kConfig);
  auto status = check_weixin_plugin();
  // The check still answers with a value: the missing launcher shows up as "not installed", and
  // the reason appears in the log alone.
  ASSERT_TRUE(status);
  EXPECT_EQ(OrderedJson(*status),
            OrderedJson::parse(R"({"installed":false,"version":null,"plugin_name":null,)"
                               R"("bound_account_ids":[],"install_refusal":null})"));
  EXPECT_EQ(log.count("warning\t[微信插件] 检查插件列表失败: 找不到 openclaw 命令"), 1)
      << log.text();
}

// A release that no version of the built-in table takes: the status says so
// before any install, unless a package is named by hand.
TEST_F(ChannelPlugins, a_missing_weixin_plugin_says_up_front_when_the_release_cannot_take_it) {
  // Here the fake does say which release it is. 2026.5.7 is older than the 2026.5.12 named in the
  // refusal, and the list is empty, so the plug-in counts as missing.
  temp.use_scenario({{"rules",
                      {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.5.7 (eeef486)\n"}},
                       {{"args", {"plugins", "list", "--json"}}, {"stdout", noisy_list("[]")}}}}});
  EXPECT_EQ(check_weixin_plugin()->install_refusal,
            "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本");
  // The same release and the same empty list now give no refusal, so the package named by hand is
  // what lifts it.
  temp.env.set("QUENLOW_WEIXIN_PLUGIN_PACKAGE", "/srv/openclaw-weixin.tgz");
  EXPECT_EQ(check_weixin_plugin()->install_refusal, std::nullopt);
}

// 2026.9 refuses a source outside ClawHub without --force and may ask once
// for --accept-capabilities; 2026.5 installs at the first call and is never
// given either flag.
TEST_F(ChannelPlugins, install_adds_force_and_capabilities_only_when_the_release_asks) {
  // The fake creates this file when an install succeeds, and the list answers according to whether
  // it exists. That is how the plug-in can be missing before the install and present after it
  // within one scenario.
  auto installed_mark = (temp.root / "installed").string();
  // The order of the rules matters. The list that depends on the mark stands before the plain
  // empty one, and the install rules go from the longest argument list to the shortest, because
  // "plugins install" alone also has to answer a command line with a package behind it.
  temp.use_scenario({{"rules",
                      {{{"args", {"plugins", "list", "--json"}},
                        {"when_exists", installed_mark},
                        {"stdout", noisy_list(R"([{"id":"feishu","version":"9.9.9"}])")}},
                       {{"args", {"plugins", "list", "--json"}}, {"stdout", noisy_list("[]")}},
                       {{"args", {"plugins", "install", "--force", "--accept-capabilities"}},
                        {"create_file", installed_mark},
                        {"stdout", "Installed plugin: feishu"}},
                       {{"args", {"plugins", "install", "--force"}},
                        {"stdout",
                         "Review these capabilities, then rerun openclaw plugins install x "
                         "--accept-capabilities to continue."},
                        {"exit", 1}},
                       {{"args", {"plugins", "install"}},
                        {"stderr",
                         "\x1b[33mThis plugin source is not on ClawHub.\x1b[0m\nInstall cancelled; "
                         "rerun with --force after reviewing the source."},
                        {"exit", 1}}}}});
  testing::LogCapture log(log::kConfig);
  // The version in the message is the 9.9.9 the list reports after the install, not the 2026.5.7
  // of the package that was asked for.
  EXPECT_EQ(install_feishu_plugin(), "飞书插件安装成功: 9.9.9");
  auto calls = openclaw_calls();
  // The list queries around the installs are left out, so the check is on the three attempts and
  // their order. Indexing the second word is fine here, since the one-word version query has been
  // filtered out already.
  std::vector<Json> installs;
  for (const auto& call : calls)
    if (call[1] == "install") installs.push_back(call);
  // Each retry keeps the flags of the one before: the first refusal asks for --force, the second
  // for --accept-capabilities. The "--" stands before the package, so what follows it is read as a
  // package and not as an option.
  EXPECT_EQ(Json(installs), Json::parse(R"([
    ["plugins","install","--","@openclaw/feishu@2026.5.7"],
    ["plugins","install","--force","--","@openclaw/feishu@2026.5.7"],
    ["plugins","install","--force","--accept-capabilities","--","@openclaw/feishu@2026.5.7"]])"));
  // The command is logged once, in its plain form without "--" or the added flags, although three
  // attempts were made.
  EXPECT_EQ(
      log.count("info\t[飞书插件] 执行 openclaw plugins install @openclaw/feishu@2026.5.7 ...\n"),
      1);
  EXPECT_EQ(log.count("info\t[飞书插件] 安装输出: Installed plugin: feishu\n"), 1);
  EXPECT_EQ(log.count("info\t[飞书插件] ✓ 飞书插件安装成功\n"), 1);

  // Installed already: nothing runs, an unknown version is an empty text.
  temp.use_scenario({{"rules",
                      {{{"args", {"plugins", "list", "--json"}},
                        {"stdout", noisy_list(R"([{"id":"feishu"}])")}}}}});
  // Without this the calls of the first install would still be in the records and the exact
  // comparison below would fail.
  fs::remove(temp.records_path());
  EXPECT_EQ(install_feishu_plugin(), "飞书插件已安装: ");
  EXPECT_EQ(openclaw_calls(),
            Json::parse(R"([["plugins","list","--json"]])").get<std::vector<Json>>());
}

// What 2026.9.6 printed when npm could not trust the registry's certificate.
constexpr const char* kCertificateFailure =
    "\x1b[31m[sqlite/transaction]\x1b[39m \x1b[33mslow SQLite transaction hold "
    "elapsedMs=1108\x1b[39m\n"
    "npm view failed: npm error code SELF_SIGNED_CERT_IN_CHAIN\n"
    "npm error errno SELF_SIGNED_CERT_IN_CHAIN\n"
    "npm error request to https://registry.npmjs.org/@openclaw%2fqqbot failed, reason: "
    "\x1b[1mself-signed certificate in certificate chain\x1b[22m\n"
    "npm error A complete log of this run can be found in: /home/u/.npm/_logs/1-debug-0.log\n"
    "Also not a valid hook pack: npm pack failed: npm error code SELF_SIGNED_CERT_IN_CHAIN\n"
    "npm error A complete log of this run can be found in: /home/u/.npm/_logs/2-debug-0.log\n";

TEST(PluginInstallReason, the_line_that_says_why_is_taken_from_each_releases_output) {
  // The error is the whole text of a failed run, and the reason is the one line a user should see
  // from it.
  struct Case {
    const char* what;
    std::string error;
    std::string reason;
  };
  // Progress lines and the closing "Also not a valid hook pack" line are passed over, and colour
  // codes are stripped. In the certificate output the line with "reason:" wins over the earlier
  // ones that give just an error code. For a time-out the text is cut at the colon, which drops
  // the progress that follows. If there is nothing but progress, that line is returned, so the
  // reason is not empty.
  const Case cases[] = {
      {"npm's reason", std::string("Downloading x…\n") + kCertificateFailure,
       "npm error request to https://registry.npmjs.org/@openclaw%2fqqbot failed, reason: "
       "self-signed certificate in certificate chain"},
      {"2026.5.7 and a version for newer releases",
       "Installing @tencent-weixin/openclaw-weixin@2.4.9 into /h/.openclaw/npm…\n"
       "Linked peerDependency \"openclaw\" -> /opt/openclaw\n"
       "Downloading @tencent-weixin/openclaw-weixin@2.4.9…\n"
       "Extracting /tmp/openclaw-hook-pack-9SQToJ/tencent-weixin-openclaw-weixin-2.4.9.tgz…\n"
       "plugin \"openclaw-weixin\" requires OpenClaw >=2026.5.12, but this host is 2026.5.7. "
       "Upgrade OpenClaw and retry.\n"
       "Also not a valid hook pack: Error: package.json missing openclaw.hooks",
       "plugin \"openclaw-weixin\" requires OpenClaw >=2026.5.12, but this host is 2026.5.7. "
       "Upgrade OpenClaw and retry."},
      {"2026.5.7 and a version of sources alone",
       "Downloading @tencent-weixin/openclaw-weixin@2.1.6…\n"
       "package install requires compiled runtime output for TypeScript entry ./index.ts: "
       "expected ./dist/index.js\n"
       "Also not a valid hook pack: Error: package.json missing openclaw.hooks",
       "package install requires compiled runtime output for TypeScript entry ./index.ts: "
       "expected ./dist/index.js"},
      {"the runner's time-out", "执行 openclaw 超时（600秒）: Downloading x…\nExtracting y…",
       "执行 openclaw 超时（600秒）"},
      {"nothing but progress", "Downloading x…", "Downloading x…"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_install_reason(c.error), c.reason) << c.what;
}

TEST_F(ChannelPlugins, install_failures_name_the_manual_command_and_a_plugin_still_missing) {
  // The path contains a space. The rule below lists it as a single argument, so it answers only if
  // the path reaches the launcher unsplit.
  temp.env.set("QUENLOW_QQBOT_PLUGIN_PACKAGE", "/tmp/local qqbot");
  temp.use_scenario({{"rules",
                      {{{"args", {"plugins", "list", "--json"}}, {"stdout", noisy_list("[]")}},
                       {{"args", {"plugins", "install", "--", "/tmp/local qqbot"}},
                        {"stdout", "Downloading /tmp/local qqbot…"},
                        {"stderr", kCertificateFailure},
                        {"exit", 1}}}}});
  testing::LogCapture log(log::kConfig);
  // The first list is empty, so the install really runs. It fails without asking for a flag, so
  // the error is returned to the user with the command to run by hand.
  auto failed = install_qqbot_plugin();
  ASSERT_FALSE(failed);
  // The line that says why, not the whole output.
  EXPECT_EQ(
      failed.error(),
      "安装 QQ Bot 插件失败: npm error request to https://registry.npmjs.org/@openclaw%2fqqbot "
      "failed, reason: self-signed certificate in certificate chain\n\n请手动执行: openclaw "
      "plugins install /tmp/local qqbot");
  // The log keeps all of it.
  EXPECT_EQ(log.count("npm error A complete log of this run"), 2) << log.text();

  // The install run succeeds and nothing shows the plug-in afterwards.
  temp.use_scenario(
      {{"rules", {{{"args", {"plugins", "list", "--json"}}, {"stdout", noisy_list("[]")}}}}});
  // The scenario has no rule for the install, and the fake lets such a command succeed. Success of
  // the run is therefore not enough: the list is read again, and a plug-in that is still absent
  // turns the result into an error.
  EXPECT_EQ(install_dingtalk_plugin(),
            fail("安装命令执行成功但插件未找到，请检查 openclaw 版本或社区插件发布状态"));
  EXPECT_EQ(install_weixin_plugin(), fail("安装命令执行成功但插件未找到，请检查 openclaw 版本"));
  EXPECT_EQ(log.count("warning\t[钉钉插件] 安装命令执行成功但插件未找到\n"), 1);
  // The pinned packages go to the command line as one argument each.
  auto calls = openclaw_calls();
  // The last command of the WeChat install is that second look at the list.
  EXPECT_EQ(calls.back(), Json::parse(R"(["plugins","list","--json"])"));
  // The records still hold the QQ Bot and DingTalk runs, so the call is searched for and not
  // expected at a fixed place. Version 2.4.9 is the built-in table's answer when neither the
  // registry nor the release can say more.
  bool pinned_weixin = false;
  for (const auto& call : calls)
    pinned_weixin =
        pinned_weixin ||
        call ==
            Json::parse(R"(["plugins","install","--","@tencent-weixin/openclaw-weixin@2.4.9"])");
  EXPECT_TRUE(pinned_weixin);
}

TEST_F(ChannelPlugins, login_wizards_prepare_the_plugin_and_always_hand_over_to_the_user) {
  // The calls are the complete list of commands for a type, so an extra status query before the
  // install would fail the row.
  struct Case {
    const char* type;
    const char* rejection;
    const char* calls;
  };
  // "weixin" and "openclaw-weixin" lead to the same plug-in and the same instruction. WhatsApp is
  // enabled without an install. A type without a wizard runs no command, and its name is repeated
  // as given, so "Feishu" keeps its capital.
  const Case cases[] = {
      {"weixin",
       "暂不支持自动启动微信登录终端，请手动运行: openclaw channels login --channel "
       "openclaw-weixin",
       R"([["plugins","install","--","@tencent-weixin/openclaw-weixin@2.4.9"],
           ["plugins","enable","--","openclaw-weixin"]])"},
      {"openclaw-weixin",
       "暂不支持自动启动微信登录终端，请手动运行: openclaw channels login --channel "
       "openclaw-weixin",
       R"([["plugins","install","--","@tencent-weixin/openclaw-weixin@2.4.9"],
           ["plugins","enable","--","openclaw-weixin"]])"},
      {"qqbot",
       "暂不支持自动启动 QQ Bot 配置终端，请手动运行: openclaw channels add --channel "
       "qqbot",
       R"([["plugins","install","--","@openclaw/qqbot"],["plugins","enable","--","qqbot"]])"},
      {"whatsapp", "暂不支持自动启动终端，请手动运行: openclaw channels login --channel whatsapp",
       R"([["plugins","enable","--","whatsapp"]])"},
      {"Feishu", "不支持 Feishu 的登录向导", "[]"},
      {"telegram", "不支持 telegram 的登录向导", "[]"},
  };
  // A failed install does not keep the enable from running.
  temp.use_scenario(
      {{"rules", {{{"args", {"plugins", "install"}}, {"stderr", "offline"}, {"exit", 1}}}}});
  for (const auto& c : cases) {
    // Each row compares against the full record, so the calls of the row before have to go. A type
    // that runs nothing leaves no file, which reads as an empty list.
    fs::remove(temp.records_path());
    // The result is an error on each path, as the login itself is left to the user; the text
    // carries the command to run.
    EXPECT_EQ(start_channel_login(c.type), fail(c.rejection)) << c.type;
    EXPECT_EQ(Json(openclaw_calls()), Json::parse(c.calls)) << c.type;
  }
  // Without any launcher the instruction is the same.
  fs::remove_all(temp.home / "openclaw");
  // DingTalk would need the launcher to prepare its plug-in. With none to be found, that failure
  // does not replace the instruction.
  temp.env.set("PATH", "/usr/bin:/bin");
  EXPECT_EQ(start_channel_login("dingtalk"),
            fail("暂不支持自动启动钉钉配置终端，请手动运行: openclaw channels add "
                 "--channel dingtalk"));
}

}  // namespace
}  // namespace qm::commands::channels
