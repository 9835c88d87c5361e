// The WeChat plug-in as the registry publishes it, installed into the real
// release the way the manager does (the version chosen for that release),
// and the QR login started on it up to the first request for a code (and once
// more with nothing listening where that request goes). That
// request, like every other one the login helper makes, goes to a loopback
// fake instead: a module loaded into the helper's Node sends every address
// but 127.0.0.1 there, naming the host it was meant for. Needs npm's
// registry; skips when it is out of reach.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <ranges>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/weixin_helper.h"
#include "commands/channels/weixin_plugin_version.h"
#include "commands/channels/weixin_qr_login.h"
#include "platform/child_process.h"
#include "support/http_test_server.h"
#include "support/real_openclaw.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"
#include "utils/shell/openclaw_command.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace commands::channels;

// Acts only in the login helper, so OpenClaw's own runs are left alone.
constexpr const char* kLoopbackOnly = R"(
if (process.argv[1]?.endsWith("weixin-qr-helper.mjs")) {
  const passOn = globalThis.fetch;
  globalThis.fetch = (input, init) => {
    const url = new URL(typeof input === "string" ? input : (input.url ?? String(input)));
    if (url.hostname === "127.0.0.1") return passOn(input, init);
    const headers = new Headers(init?.headers);
    headers.set("x-meant-for", url.host);
    const fake = new URL(url.pathname + url.search, process.env.QUENLOW_TEST_WEIXIN_FAKE);
    return passOn(fake.toString(), { ...init, headers });
  };
}
)";

constexpr const char* kQrContent = "https://liteapp.weixin.qq.com/q/itest?qrcode=itest-code";

// "2.4.9" as {2, 4, 9}; none past a part that is not a number.
std::vector<int> numbers_of(const std::string& version) {
  std::vector<int> numbers;
  for (auto piece : std::views::split(std::string_view(version), '.')) {
    std::string_view part(piece.begin(), piece.end());
    int value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) break;
    numbers.push_back(value);
  }
  return numbers;
}

class RealWeixinPlugin : public test::RealGatewayFixture {
 protected:
  void SetUp() override {
    test::RealGatewayFixture::SetUp();
    if (IsSkipped()) return;
    // npm's own registry, which this test is the one to use.
    temp_->env.unset("npm_config_registry");
    if (auto reason = registry_out_of_reach())
      GTEST_SKIP() << "npm registry out of reach: " << *reason;
    fake_.emplace();
    fake_->route("/ilink/bot/get_bot_qrcode",
                 {.headers = {{"Content-Type", "application/json"}},
                  .body = std::string(R"({"ret":0,"qrcode":"itest-code","qrcode_img_content":")") +
                          kQrContent + "\"}"});
    fake_->route("/ilink/bot/get_qrcode_status", {.headers = {{"Content-Type", "application/json"}},
                                                  .body = R"({"ret":0,"status":"wait"})"});
    auto preload = temp_->write(temp_->root / "loopback-only.mjs", kLoopbackOnly);
    // After the options the run was given (make test's among them).
    const char* given = std::getenv("NODE_OPTIONS");
    temp_->env.set("NODE_OPTIONS", (given && *given ? std::string(given) + " " : "") +
                                       "--import=" + preload.string());
    temp_->env.set("QUENLOW_TEST_WEIXIN_FAKE", fake_->url("/"));
  }

  void TearDown() override {
    kill_weixin_helper();
    fake_.reset();
    test::RealGatewayFixture::TearDown();
  }

  // Why npm cannot read the plug-in's metadata, none when it can.
  std::optional<std::string> registry_out_of_reach() const {
    platform::ChildSpec view{
        .program = "npm",
        .args = {"view", std::string(kWeixinPluginName), "version", "--fetch-retries=0"},
        .environment = shell::npm_environment()};
    auto ended =
        platform::run_with_limit(view, std::chrono::seconds(60), std::chrono::milliseconds(100));
    if (!ended) return ended.error();
    if (ended->timed_out) return "npm view took over 60 s";
    if (ended->output.exit_code != 0) return std::string(trim(ended->output.stderr_bytes));
    return std::nullopt;
  }

  std::optional<test::HttpTestServer> fake_;
};

TEST_F(RealWeixinPlugin, the_version_for_the_release_installs_and_its_qr_login_reaches_the_code) {
  const bool new_release = test::real_openclaw_version() == "2026.9.6";
  const auto package = plugin_package(PluginChannel::kWeixin);
  if (!new_release) {
    // 2.1.x ship their TypeScript sources only, which 2026.5.7 refuses to
    // install; the newer ones declare 2026.5.12 at least. The start says so,
    // offers no command, and installs nothing.
    ASSERT_FALSE(package);
    const std::string no_fit =
        "当前 OpenClaw 2026.5.7 无法安装已发布的微信插件，需要 2026.5.12 或更新版本";
    EXPECT_EQ(package.error(), no_fit);
    // The status said so before the start was tried.
    EXPECT_EQ(check_weixin_plugin()->install_refusal, no_fit);
    auto started = start_weixin_qr_login(std::nullopt, std::nullopt);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), no_fit);
    EXPECT_FALSE(check_weixin_plugin()->installed);
    EXPECT_TRUE(fake_->requests().empty());
    return;
  }
  // The version whose declared range takes the release: 2.4.9 when this was
  // written; a later one of the same line is as good.
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(check_weixin_plugin()->install_refusal, std::nullopt);
  const std::string prefix = std::string(kWeixinPluginName) + "@";
  ASSERT_TRUE(package->starts_with(prefix)) << *package;
  const std::string version = package->substr(prefix.size());
  EXPECT_GE(numbers_of(version), (std::vector<int>{2, 4, 9})) << version;

  auto started = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->qr_url, kQrContent);
  EXPECT_FALSE(started->session_key.empty());
  auto status = check_weixin_plugin();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->version, version);

  // The first request asked WeChat's server for a code; none reached it.
  auto requests = fake_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method, "POST");
  EXPECT_TRUE(requests.front().target.starts_with("/ilink/bot/get_bot_qrcode?"))
      << requests.front().target;
  for (const auto& request : requests)
    EXPECT_TRUE(ascii_lower(request.head).contains("x-meant-for: ilinkai.weixin.qq.com"))
        << request.head;
  EXPECT_EQ(cancel_weixin_qr_login(started->session_key), "已取消当前微信扫码会话");

  // WeChat's server out of reach (nothing listens where the helper's requests
  // go): the plug-in's reason, no code, and WeChat not set up in the file.
  test::ReservedPort nobody;
  temp_->env.set("QUENLOW_TEST_WEIXIN_FAKE",
                 "http://127.0.0.1:" + std::to_string(nobody.port()) + "/");
  auto unreachable = start_weixin_qr_login(std::nullopt, std::nullopt);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(),
            "无法连接微信服务器: Failed to start login: TypeError: fetch failed");
  // No login is under way: its helper does not stay behind.
  EXPECT_FALSE(running_weixin_helper());
  auto file = test::read_json(temp_->config_path());
  EXPECT_FALSE(file["channels"].contains("openclaw-weixin")) << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");
}

}  // namespace
}  // namespace qm
