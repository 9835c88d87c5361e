/*
 * Tests where component archives are downloaded from and what happens to them on arrival. The base
 * address comes from the mirror setting or else from a built-in address. A download fetches the
 * archive from that base into the package cache, then looks up its digest in the manifest and
 * keeps or deletes the file accordingly. A local server plays the base, and its request list shows
 * how far a refused or failed download got.
 */
#include "commands/installer/resource_base.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/config/store/manager_settings.h"
#include "commands/installer/installer_fixture.h"
#include "platform/output_file.h"
#include "support/http_test_server.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

using ResourceBase = InstallerTest;

TEST_F(ResourceBase, offline_setting_names_the_mirror_folder_or_its_manifest) {
  EXPECT_EQ(resource_base_url(), "https://distribution.quenlow.invalid/userClient/prod/quenlow");
  // An empty second value stands for the built-in base, and "(empty)" for a base that really is
  // empty, which "/" leaves once its slash is stripped. The cases without a mirror must come
  // first: resolving a mirror moves it into the manager's settings, where it would count for a
  // later configuration that names none.
  const std::vector<std::pair<Json, std::string>> cases{
      {Json::object(), ""},
      {{{"installer", {{"offlineManifestUrl", "   "}}}}, ""},
      {{{"installer", {{"offlineManifestUrl", 7}}}}, ""},
      {{{"installer", {{"offlineManifestUrl", " http://lan/mirror/manifest.json "}}}},
       "http://lan/mirror"},
      {{{"installer", {{"offlineManifestUrl", "http://lan/mirror///"}}}}, "http://lan/mirror"},
      {{{"installer", {{"offlineManifestUrl", "http://lan/mirror/manifest.json/"}}}},
       "http://lan/mirror"},
      {{{"installer", {{"offlineManifestUrl", "/"}}}}, "(empty)"},
  };
  for (const auto& [config, base] : cases) {
    temp_home().write(temp_home().config_path(), config.dump());
    auto expected = base.empty() ? "https://distribution.quenlow.invalid/userClient/prod/quenlow"
                    : base == "(empty)" ? ""
                                        : base;
    // The base is resolved again just below, when a mirror may already have moved to the manager's
    // settings, so both places have to give the same result.
    EXPECT_EQ(resource_base_url(), expected) << config.dump();
    // The install log names a mirror as such, and the built-in base as the CDN.
    EXPECT_EQ(is_install_mirror(resource_base_url()), !base.empty()) << config.dump();
  }
}

// OpenClaw refuses an `installer` section in its own file, so the mirror is
// kept in the manager's settings; one named in openclaw.json moves there
// before the base is resolved, and wins.
TEST_F(ResourceBase, a_mirror_in_the_managers_settings_counts_unless_openclaw_json_names_one) {
  ASSERT_TRUE(config::write_manager_settings(
                  {{"installer", {{"offlineManifestUrl", "http://lan/kept/manifest.json"}}}})
                  .has_value());
  temp_home().write(temp_home().config_path(), Json::object().dump());
  EXPECT_EQ(resource_base_url(), "http://lan/kept");
  temp_home().write(temp_home().config_path(),
                    Json{{"installer", {{"offlineManifestUrl", "http://lan/mirror"}}}}.dump());
  EXPECT_EQ(resource_base_url(), "http://lan/mirror");
  // The whole installer section is gone, not just the key inside it, since an empty section would
  // still be refused.
  EXPECT_EQ(test::read_json(temp_home().config_path()), Json::object());
  EXPECT_EQ(config::read_manager_settings().value(),
            Json({{"installer", {{"offlineManifestUrl", "http://lan/mirror"}}}}));
}

class ComponentDownloads : public InstallerTest {
 protected:
  // The cache name uses the component's own lower-case name, while the server's asset may be
  // spelled differently: "openclaw" is fetched as linux-x64/OpenClaw.zip and kept as
  // linux-x64-openclaw.zip.
  fs::path cached(const std::string& component) const {
    return state() / "cache" / "packages" / ("linux-x64-" + component + ".zip");
  }
  void publish(const std::string& asset, const std::string& digest) {
    server_.serve_file("/base/manifest.json",
                       Json{{"assets", {{asset, {{"sha256", digest}}}}}}.dump());
  }
  // The hash function takes a file, so the bytes go through a scratch file that each call
  // overwrites.
  std::string digest_of(const std::string& bytes) {
    auto file = temp_home().write(temp() / "digest-input", bytes);
    return platform::file_sha256_hex(file).value();
  }

  test::HttpTestServer server_;
};

// The base is passed with two trailing slashes, and the archive and manifest must still be found
// under /base.
TEST_F(ComponentDownloads, archive_matching_the_published_digest_lands_in_the_package_cache) {
  server_.serve_file("/base/linux-x64/node.zip", "node archive");
  publish("linux-x64/node.zip", digest_of("node archive"));
  auto download = download_component(server_.url("/base//"), "node");
  ASSERT_TRUE(download.has_value()) << download.error();
  EXPECT_EQ(download->archive_path, cached("node"));
  EXPECT_EQ(download->component, "node");
  EXPECT_EQ(test::read_text(cached("node")), "node archive");
  auto lines = logged();
  EXPECT_NE(std::ranges::find(lines, "[安装] 正在从安装镜像下载 node 资源包"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "[安装] linux-x64/node.zip SHA-256 校验通过"), lines.end());
  EXPECT_EQ(progress_of("node-download"), (std::vector<int>{0, 100, 100}));
}

// The digest belongs to other bytes than those served. The error ends with the path of the archive
// although the file is already deleted, so the message still tells which one was rejected.
TEST_F(ComponentDownloads, a_digest_mismatch_deletes_the_archive_and_names_it) {
  server_.serve_file("/base/linux-x64/OpenClaw.zip", "tampered");
  publish("linux-x64/OpenClaw.zip", digest_of("original"));
  auto download = download_component(server_.url("/base"), "openclaw");
  ASSERT_FALSE(download.has_value());
  EXPECT_TRUE(download.error().starts_with("资源包 SHA-256 校验失败")) << download.error();
  EXPECT_TRUE(download.error().ends_with(cached("openclaw").string())) << download.error();
  EXPECT_FALSE(fs::exists(cached("openclaw")));
}

TEST_F(ComponentDownloads, without_a_published_digest_the_archive_is_kept_and_that_is_logged) {
  server_.serve_file("/base/linux-x64/node.zip", "node archive");
  // This manifest is readable but lists no assets; a missing digest is logged and does not fail
  // the download.
  server_.serve_file("/base/manifest.json", Json{{"version", "2026.5.7"}}.dump());
  ASSERT_TRUE(download_component(server_.url("/base"), "node").has_value());
  auto lines = logged();
  EXPECT_NE(
      std::ranges::find(lines, "[安装] 资源清单未发布 linux-x64/node.zip 的 SHA-256 摘要，未校验"),
      lines.end());
  EXPECT_TRUE(fs::exists(cached("node")));
}

// Parts that a killed manager left of earlier downloads of the same archive
// are removed; nothing resumes them.
TEST_F(ComponentDownloads, parts_of_earlier_downloads_of_the_archive_are_removed) {
  auto part = temp_home().write(cached("node").string() + ".download-0123456789abcdef", "part");
  // A part of another component's archive has to stay, so the cleanup must match the archive's
  // full name and not just the ".download-" ending.
  auto other = temp_home().write(cached("openclaw").string() + ".download-0123456789abcdef", "x");
  server_.serve_file("/base/linux-x64/node.zip", "node archive");
  publish("linux-x64/node.zip", digest_of("node archive"));
  ASSERT_TRUE(download_component(server_.url("/base"), "node").has_value());
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(fs::exists(other));
}

// The server has no node.zip, so the download fails. Removing the old archive beforehand keeps it
// from being taken for the result of this download.
TEST_F(ComponentDownloads, a_failed_download_removes_the_older_archive_first) {
  temp_home().write(cached("node"), "older archive");
  auto download = download_component(server_.url("/base"), "node");
  ASSERT_FALSE(download.has_value());
  EXPECT_TRUE(download.error().starts_with("下载资源失败: ")) << download.error();
  EXPECT_FALSE(fs::exists(cached("node")));
  EXPECT_EQ(server_.requests().size(), 1u);  // no manifest asked for a failed download
}

// Component names are case-sensitive, so "Node" is unknown. A base without a scheme and an empty
// one both fail while being parsed.
TEST_F(ComponentDownloads, unknown_components_and_unusable_bases_are_refused_before_any_request) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {server_.url("/base"), "Node", "不支持的 CDN 组件: Node"},
      {"cdn.example/base", "node", "解析 CDN 根路径失败: "},
      {"", "openclaw", "解析 CDN 根路径失败: "},
  };
  for (const auto& [base, component, error] : cases) {
    auto download = download_component(base, component);
    ASSERT_FALSE(download.has_value()) << base;
    EXPECT_TRUE(download.error().starts_with(error)) << download.error();
  }
  // An ftp address parses as a URL, so it gets past the base check and is refused only when the
  // request is made, with a different message.
  auto other_scheme = download_component("ftp://127.0.0.1/base", "node");
  ASSERT_FALSE(other_scheme.has_value());
  EXPECT_TRUE(other_scheme.error().starts_with("请求下载资源失败: ")) << other_scheme.error();
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace qm::commands::installer
