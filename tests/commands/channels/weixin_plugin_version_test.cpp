// The WeChat plug-in's version chosen for the installed release: the
// registry's answer as npm prints it (the published versions and the
// OpenClaw ranges each states), judged against the release, the built-in
// table when npm cannot answer, and the one version that the install, its
// manual command and the channel test's notice all name; on a release no
// published version installs on, the release needed and no command.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/channels/channel_credential_check.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/weixin_plugin_version.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

// `npm view @tencent-weixin/openclaw-weixin@>=0.0.0 version peerDependencies
// openclaw.install.minHostVersion --json` as the registry answered it.
constexpr const char* kPublishedWeixinVersions = R"([
  {"version": "2.1.1", "openclaw.install.minHostVersion": ">=2026.3.22"},
  {"version": "2.1.6", "openclaw.install.minHostVersion": ">=2026.3.22"},
  {"version": "2.1.3", "openclaw.install.minHostVersion": ">=2026.3.22"},
  {"version": "2.4.6", "peerDependencies": {"openclaw": ">=2026.5.12"},
   "openclaw.install.minHostVersion": ">=2026.5.12"},
  {"version": "2.4.9", "peerDependencies": {"openclaw": ">=2026.5.12"},
   "openclaw.install.minHostVersion": ">=2026.5.12"}
]
)";

// Reads the metadata and picks a version in one step. A reading failure is recorded as a test
// failure before nullopt is returned, so a case that expects nullopt cannot pass just because its
// metadata did not parse.
std::optional<std::string> version_picked(std::string_view output,
                                          std::optional<std::string_view> host) {
  auto releases = read_weixin_plugin_releases(output);
  EXPECT_TRUE(releases) << releases.error();
  if (!releases) return std::nullopt;
  return pick_weixin_plugin_version(*releases, host);
}

// Both 2.4.6 and 2.4.9 take release 2026.5.12, and the higher one has to win. One step lower, at
// 2026.5.11, both refuse and the answer is nullopt. An unknown release (nullopt as host) rules
// nothing out by range, so it gets 2.4.9 too.
TEST(WeixinPluginVersion, the_newest_version_whose_ranges_take_the_release_is_chosen) {
  struct Case {
    std::optional<std::string_view> host;
    std::optional<std::string> version;
  };
  // Release parts compare as numbers. As text, 2026.5.7 would pass `>=2026.5.12`, since '7' sorts
  // after '1', and would wrongly get 2.4.9.
  const Case cases[] = {
      // The 2.1 line's ranges take the older releases, but it ships sources
      // alone, which no release installs.
      {"2026.9.6", "2.4.9"},      {"2026.5.12", "2.4.9"},      {"2026.5.11", std::nullopt},
      {"2026.5.7", std::nullopt}, {"2026.3.22", std::nullopt}, {"2026.3.21", std::nullopt},
      {"2027.1.1", "2.4.9"},      {std::nullopt, "2.4.9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_picked(kPublishedWeixinVersions, c.host), c.version)
        << c.host.value_or("unknown");
    // The built-in table has to give the same answer as the registry sample for each release here,
    // so a change to the table or to kPublishedWeixinVersions that moves one of these answers
    // needs the other changed with it.
    EXPECT_EQ(pick_weixin_plugin_version(builtin_weixin_plugin_releases(), c.host), c.version)
        << "table " << c.host.value_or("unknown");
  }
}

TEST(WeixinPluginVersion, odd_metadata_is_judged_conservatively) {
  struct Case {
    const char* what;
    const char* output;
    const char* host;
    std::optional<std::string> version;
  };
  // Three rows worked through. Release 2026.5.7 passes 2.4.9's peer range `>=2026.1.1` but not its
  // `>=2026.5.12`, and one refusal is enough, so 2.4.1 is left. 2.10.0 beats 2.9.0 because 10 > 9,
  // where a text comparison would say the opposite. Release 2026.9.6 falls in the gap of
  // `>=2026.5.12 <2026.9.0 || >=2027.1.1`: too new for the first alternative, too old for the
  // second, so 2.4.1, which states no range, is taken.
  const Case cases[] = {
      {"one matching version comes as an object alone",
       R"({"version":"2.4.9","peerDependencies":{"openclaw":">=2026.5.12"}})", "2026.9.6", "2.4.9"},
      {"either stated range refuses", R"([
          {"version":"2.4.9","peerDependencies":{"openclaw":">=2026.1.1"},
           "openclaw.install.minHostVersion":">=2026.5.12"},
          {"version":"2.4.1","openclaw.install.minHostVersion":">=2026.3.22"}])",
       "2026.5.7", "2.4.1"},
      {"a version stating no range is taken",
       R"([{"version":"2.4.6","openclaw.install.minHostVersion":">=2026.5.12"},{"version":"2.5.0"}])",
       "2026.5.7", "2.5.0"},
      {"a version of the source-only line never, even alone",
       R"({"version":"2.3.9","openclaw.install.minHostVersion":">=2026.3.22"})", "2026.5.7",
       std::nullopt},
      {"versions compare by number", R"([{"version":"2.10.0"},{"version":"2.9.0"}])", "2026.9.6",
       "2.10.0"},
      {"a pre-release is never chosen",
       R"([{"version":"2.5.0-beta.1"},{"version":"2.4.9"},{"version":"latest"}])", "2026.9.6",
       "2.4.9"},
      {"a sign or a leading zero is no version number",
       R"([{"version":"-1.-1.-1"},{"version":"0002.0004.0010"},{"version":"+3.0.0"},
           {"version":"2.04.0"},{"version":"2.4.10"}])",
       "2026.9.6", "2.4.10"},
      {"a range that cannot be read is passed over", R"([
          {"version":"3.0.0","peerDependencies":{"openclaw":"workspace:*"}},
          {"version":"2.9.0","openclaw.install.minHostVersion":""},
          {"version":"2.8.0","openclaw.install.minHostVersion":20260512},
          {"version":"2.4.9","openclaw.install.minHostVersion":">=2026.5.12"}])",
       "2026.9.6", "2.4.9"},
      {"unless it is the only version offered",
       R"([{"version":"3.0.0","peerDependencies":{"openclaw":"workspace:*"}}])", "2026.9.6",
       "3.0.0"},
      {"a readable refusal holds even for the only version",
       R"({"version":"2.4.9","openclaw.install.minHostVersion":">=2026.5.12"})", "2026.5.7",
       std::nullopt},
      {"an npm range with alternatives",
       R"([{"version":"2.4.9","peerDependencies":{"openclaw":">=2026.5.12 <2026.9.0 || >=2027.1.1"}},
           {"version":"2.4.1"}])",
       "2026.9.6", "2.4.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(version_picked(c.output, c.host), c.version) << c.what;

  // Output that is no JSON and JSON that holds no version give different errors. npm's own error
  // object belongs to the second kind: it parses, but has no `version`. Had it counted as a
  // release, the fallback to the built-in table would not be reached.
  for (auto [output, error] : {
           std::pair{"npm WARN config\n[", "npm view 输出无法解析"},
           std::pair{"[]", "npm view 输出中没有版本"},
           std::pair{R"({"error":{"code":"E404","summary":"Not Found"}})",
                     "npm view 输出中没有版本"},
       }) {
    auto read = read_weixin_plugin_releases(output);
    ASSERT_FALSE(read) << output;
    // Compared by its beginning, which leaves room for parser detail after the fixed text.
    EXPECT_TRUE(read.error().starts_with(error)) << read.error();
  }
}

// Two steps in opposite directions: within one version the highest lower bound counts, since all
// its ranges must hold; across versions the lowest of those counts, since one installable version
// is enough.
TEST(WeixinPluginVersion, the_release_needed_is_the_oldest_an_installable_version_states) {
  struct Case {
    const char* what;
    const char* output;
    std::optional<std::string> needed;
  };
  // In the second row 2.5.0 needs max(2026.4.1, 2026.6.1) = 2026.6.1 and 2.4.9 needs 2026.5.12, so
  // the answer is min(2026.6.1, 2026.5.12) = 2026.5.12. In the published list the 2.1 versions
  // state 2026.3.22, which would be the minimum if they were counted.
  const Case cases[] = {
      {"as published", kPublishedWeixinVersions, "2026.5.12"},
      {"a version needs the newest release its ranges name", R"([
          {"version":"2.5.0","peerDependencies":{"openclaw":">=2026.4.1"},
           "openclaw.install.minHostVersion":">=2026.6.1"},
          {"version":"2.4.9","openclaw.install.minHostVersion":">=2026.5.12"}])",
       "2026.5.12"},
      {"the source-only line does not count",
       R"({"version":"2.1.6","openclaw.install.minHostVersion":">=2026.3.22"})", std::nullopt},
      {"a range without a lower bound says nothing",
       R"({"version":"2.4.9","peerDependencies":{"openclaw":"*"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto releases = read_weixin_plugin_releases(c.output);
    ASSERT_TRUE(releases) << releases.error();
    EXPECT_EQ(weixin_plugin_needed_release(*releases), c.needed) << c.what;
  }
  // The no-fit message quotes this release when npm fails and the table is all there is to go by.
  EXPECT_EQ(weixin_plugin_needed_release(builtin_weixin_plugin_releases()), "2026.5.12");
}

// gtest builds a new fixture for each test, so tests do not share a home. Cases looped over inside
// one test do share it and must clear the call records themselves.
class WeixinPluginInstall : public ::testing::Test {
 protected:
  void SetUp() override { temp.install_managed_fake(); }

  // The fake `openclaw` as `release`, with no plug-in listed and an install
  // that fails, so that its error shows the manual command.
  void on_release(const std::string& release) {
    // A new entry file: the release learned for the old one is not kept.
    temp.write(temp.home / "openclaw" / "openclaw.mjs", "// entry of " + release + "\n");
    // The install rule names just the first two arguments, yet it also answers the longer call
    // `plugins install -- <package>`. Its stderr text comes back inside the install error that the
    // tests compare.
    temp.use_scenario(
        {{"rules",
          {{{"args", {"--version"}}, {"stdout", "OpenClaw " + release + " (test)\n"}},
           {{"args", {"plugins", "list", "--json"}}, {"stdout", R"({"plugins":[]})"}},
           {{"args", {"plugins", "install"}}, {"stderr", "install refused"}, {"exit", 1}}}}});
  }

  // Keeps the calls whose second argument is `install`, in recorded order. The size is checked
  // first because `--version` is recorded with a single argument, and indexing a const Json array
  // past its end is undefined.
  std::vector<Json> install_calls() const {
    std::vector<Json> calls;
    for (const auto& record : temp.records())
      if (record["argv"].size() > 1 && record["argv"][1] == "install")
        calls.push_back(record["argv"]);
    return calls;
  }

  test::TempHome temp;
};

TEST_F(WeixinPluginInstall, the_install_its_manual_command_and_the_test_notice_name_one_version) {
  // The whole npm argument line as the fake npm records it. With `--fetch-retries=0` npm gives up
  // on an unreachable registry after one try, so the fallback is not held up by retries.
  const std::string view_args =
      "view @tencent-weixin/openclaw-weixin@>=0.0.0 version peerDependencies "
      "openclaw.install.minHostVersion --json --fetch-retries=0";
  struct Case {
    const char* what;
    const char* release;
    int npm_exit;
    // None: no published version installs on the release.
    std::optional<std::string> version;
  };
  // Registry answering or failing, crossed with a release that takes 2.4.9 and one that takes
  // nothing. The expected version depends on the release alone, not on where the list came from.
  const Case cases[] = {
      {"registry, new release", "2026.9.6", 0, "2.4.9"},
      {"registry, old release", "2026.5.7", 0, std::nullopt},
      {"built-in table, new release", "2026.9.6", 1, "2.4.9"},
      {"built-in table, old release", "2026.5.7", 1, std::nullopt},
  };
  const std::string no_fit =
      "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本";
  // Opened before the loop, so the counts checked after it add up over all four cases.
  testing::LogCapture log(log::kConfig);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    on_release(c.release);
    temp.install_fake_npm(c.npm_exit == 0 ? kPublishedWeixinVersions : "", c.npm_exit);
    // Both record files grow with each call. Left in place, the second case would see four npm
    // calls instead of two and the install calls of the case before.
    fs::remove(temp.records_path());
    fs::remove(temp.npm_records_path());

    auto installed = install_weixin_plugin();
    // The channel test itself succeeds as a call; the missing plug-in is reported in the `error`
    // of its result, not as a failed Result.
    auto tested = test_channel("weixin", std::nullopt);
    ASSERT_FALSE(installed);
    ASSERT_TRUE(tested) << tested.error();
    // One npm call for the install and one for the channel test: the answer of the first is not
    // kept for the second.
    EXPECT_EQ(temp.npm_records(), std::vector<std::string>(2, view_args));
    if (!c.version) {
      // No command that fails the same way: none is offered, none is run.
      EXPECT_EQ(installed.error(), no_fit);
      EXPECT_TRUE(install_calls().empty());
      EXPECT_EQ(tested->error, "当前未安装微信插件：" + no_fit + "。");
      continue;
    }
    const std::string package_at_version = "@tencent-weixin/openclaw-weixin@" + *c.version;
    EXPECT_EQ(installed.error(),
              "安装微信插件失败: install refused\n\n请手动执行: openclaw "
              "plugins install " +
                  package_at_version);
    // Exactly one install, so the channel test names the command without running it. The `--` ends
    // the options, so what follows is read as a package and not as a flag.
    EXPECT_EQ(Json(install_calls()),
              Json::array({{"plugins", "install", "--", package_at_version}}));
    EXPECT_EQ(tested->error,
              "当前未安装微信插件，请先在本页安装，或手动执行 `openclaw plugins "
              "install " +
                  package_at_version + "` 后再测试。");
  }
  // Two cases with a failing npm, each asking twice, make 4.
  EXPECT_EQ(log.count("[微信插件] 读取已发布版本失败，使用内置版本表"), 4) << log.text();
  // Only the case where the registry answers but nothing fits 2026.5.7 logs this, once per call,
  // which makes 2.
  EXPECT_EQ(log.count("[微信插件] 已发布版本中没有适用于 OpenClaw 2026.5.7 的，使用内置版本表"), 2)
      << log.text();
  // One per install on the old release, from the registry case and the table case. The channel
  // test logs no such line, and installs on the new release fail with another text.
  EXPECT_EQ(log.count("[微信插件] ✗ 安装失败: " + no_fit), 2) << log.text();

  // Installed already: nothing asks the registry.
  temp.use_scenario(
      {{"rules",
        {{{"args", {"plugins", "list", "--json"}},
          {"stdout", R"({"plugins":[{"id":"openclaw-weixin","version":"2.4.9"}]})"}}}}});
  // Cleared so that the emptiness checked below speaks for this install alone.
  fs::remove(temp.npm_records_path());
  EXPECT_EQ(install_weixin_plugin(), "微信插件已安装: 2.4.9");
  EXPECT_TRUE(temp.npm_records().empty());
}

// A `.npmrc` where the manager was started expands `${VAR}` into the headers
// npm sends the registry it names: npm gets no secret and another folder.
TEST_F(WeixinPluginInstall, npm_gets_no_secret_and_runs_in_a_folder_of_the_managers_own) {
  on_release("2026.9.6");
  // The config asks for token mode but holds no token; the token stands in the state folder's
  // `env` file. MOONSHOT_KEY is there too and is also set in the process environment, so it could
  // reach npm by either way.
  temp.write(temp.config_path(), R"({"gateway":{"auth":{"mode":"token"}}})");
  temp.write(temp.state / "env",
             "export OPENCLAW_GATEWAY_TOKEN=\"gateway-secret\"\n"
             "export MOONSHOT_KEY=\"provider-secret\"\n");
  temp.env.set("MOONSHOT_KEY", "provider-secret");
  temp.env.set("OPENAI_API_KEY", "inherited-secret");
  temp.env.set("OPENCLAW_GATEWAY_PASSWORD", "inherited-password");
  temp.env.set("TELEGRAM_BOT_TOKEN", "bot-secret");
  temp.env.set("GITHUB_TOKEN", "github-secret");
  temp.env.set("npm_config__authToken", "npm-secret");
  // What npm needs to reach a registry from here.
  const std::pair<const char*, const char*> kept[] = {
      {"HTTPS_PROXY", "http://127.0.0.1:3128"},
      {"no_proxy", "localhost"},
      {"NODE_EXTRA_CA_CERTS", "/etc/ssl/extra.pem"},
      {"npm_config_registry", "https://registry.example.test/"},
      {"LC_ALL", "C.UTF-8"},
      {"TMPDIR", temp.root.c_str()},
  };
  for (const auto& [name, value] : kept) temp.env.set(name, value);
  auto seen = temp.root / "npm-saw.txt";
  // Stands in for npm and writes its working folder as the first line, then its environment. It
  // exits with 1, so the version comes from the built-in table and the channel test still
  // completes.
  auto npm = temp.write(temp.home / ".local" / "bin" / "npm",
                        "#!/bin/sh\n{ pwd; env; } > '" + seen.string() + "'\nexit 1\n");
  // Without the execute bit the script could not be run as npm.
  fs::permissions(npm, fs::perms::owner_all);

  auto tested = test_channel("weixin", std::nullopt);
  ASSERT_TRUE(tested) << tested.error();
  std::ifstream in(seen);
  std::string cwd;
  ASSERT_TRUE(std::getline(in, cwd)) << "npm did not run";
  EXPECT_EQ(cwd, (temp.state / "cache" / "children").string());
  // Masked to the permission bits and compared for equality: the folder must be exactly 0700, with
  // nothing for group or others.
  EXPECT_EQ(fs::status(cwd).permissions() & fs::perms::all, fs::perms::owner_all);
  // The newline put in front lets the first variable be found by `\nNAME=` like the rest, since
  // getline has already consumed the one after the folder.
  auto env = "\n" + std::string{std::istreambuf_iterator<char>(in), {}};
  // Searched by value rather than by name, so a secret handed on under another variable's name is
  // found as well.
  for (const char* secret : {"gateway-secret", "provider-secret", "inherited-secret",
                             "inherited-password", "bot-secret", "github-secret", "npm-secret"})
    EXPECT_EQ(env.find(secret), std::string::npos) << secret << " reached npm";
  // No newline closes this pattern: the folder has to come first in PATH, and other entries may
  // follow it. HOME below is matched as a full line.
  EXPECT_NE(env.find("\nPATH=" + (temp.home / ".local" / "bin").string()), std::string::npos)
      << env;
  EXPECT_NE(env.find("\nHOME=" + temp.home.string() + "\n"), std::string::npos) << env;
  for (const auto& [name, value] : kept)
    EXPECT_NE(env.find(fmt::format("\n{}={}\n", name, value)), std::string::npos) << name;
}

TEST_F(WeixinPluginInstall, a_registry_with_nothing_for_the_release_falls_back_to_the_table) {
  on_release("2026.1.5");
  // Only versions the release is too old for: the table has none either,
  // so no version is named; the release the registry's versions need is.
  temp.install_fake_npm(R"({"version":"2.6.0","openclaw.install.minHostVersion":">=2026.7.1"})");
  testing::LogCapture log(log::kConfig);
  auto package = plugin_package(PluginChannel::kWeixin);
  ASSERT_FALSE(package);
  // 2026.7.1 comes from the registry's 2.6.0. The table would have said 2026.5.12, so falling back
  // to it for a version must not replace the release the registry's list calls for.
  EXPECT_EQ(package.error(),
            "当前 OpenClaw 2026.1.5 无法安装已发布的微信插件，需要 2026.7.1 或更新版本");
  EXPECT_EQ(log.count("已发布版本中没有适用于 OpenClaw 2026.1.5 的，使用内置版本表"), 1)
      << log.text();
  // A variable still names any other source.
  temp.env.set("QUENLOW_WEIXIN_PLUGIN_PACKAGE", " /srv/weixin.tgz ");
  // The surrounding spaces are trimmed, and the value is used as it is, with no version added and
  // no check against the release.
  EXPECT_EQ(plugin_package(PluginChannel::kWeixin), "/srv/weixin.tgz");
  // The one record is from the first plugin_package call; with the variable set npm is not asked.
  EXPECT_EQ(temp.npm_records().size(), 1u);
}

}  // namespace
}  // namespace qm::commands::channels
