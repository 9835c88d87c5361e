#include "commands/packages/download.h"

#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "commands/packages/installer_log.h"
#include "platform/disk_space.h"
#include "support/http_test_server.h"
#include "support/reserved_port.h"
#include "utils/shell/locations.h"

namespace qm::commands::packages {
namespace {

namespace fs = std::filesystem;

constexpr ProgressStep kStep{"node-download", "下载 Node Runtime"};

class Download : public installer::InstallerTest {
 protected:
  ~Download() override { platform::set_available_space_probe_for_tests({}); }

  fs::path folder() const { return temp() / "downloads"; }
  fs::path target() const { return folder() / "node.zip"; }

  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder(), error), end; !error && it != end; it.increment(error))
      if (it->path().filename().string().find(".download-") != std::string::npos)
        found.push_back(it->path());
    return found;
  }

  // Holds the server back after each piece until the download has written
  // that much, so every piece reaches the client on its own.
  std::function<void(std::size_t)> wait_until_written() const {
    return [this](std::size_t sent) {
      for (int i = 0; i < 500; ++i) {
        for (const auto& file : leftovers()) {
          std::error_code error;
          if (fs::file_size(file, error) == sent && !error) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
  }

  test::HttpTestServer server_;
};

TEST_F(Download, thousand_bytes_in_ten_byte_pieces_report_every_fifth_percent) {
  std::string body(1000, 'n');
  server_.route("/node.zip", {.body = body, .piece = 10, .after_piece = wait_until_written()});
  ASSERT_TRUE(download_to_file(server_.url("/node.zip"), target(), kStep).has_value());
  EXPECT_EQ(test::read_text(target()), body);
  EXPECT_TRUE(leftovers().empty());
  std::vector<int> expected;
  for (int percent = 0; percent <= 100; percent += 5) expected.push_back(percent);
  expected.push_back(100);
  EXPECT_EQ(progress_of("node-download"), expected);
  EXPECT_TRUE(
      std::ranges::count(logged(), std::string("[进度] node-download|100|下载 Node Runtime")) == 2);
}

TEST_F(Download, a_chunked_body_without_a_length_reports_only_the_start_and_the_end) {
  std::string body(3000, 'c');
  server_.route("/node.zip", {.body = body, .chunked = true, .piece = 100});
  ASSERT_TRUE(download_to_file(server_.url("/node.zip"), target(), kStep).has_value());
  EXPECT_EQ(test::read_text(target()), body);
  EXPECT_EQ(progress_of("node-download"), (std::vector<int>{0, 100}));
}

TEST_F(Download, error_statuses_fail_with_the_status_and_address_and_leave_no_file) {
  server_.route("/broken.zip", {.status = 500, .body = "oops"});
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/missing.zip", "client error (404 Not Found)"},
      {"/broken.zip", "server error (500 Internal Server Error)"},
  };
  for (const auto& [path, status] : cases) {
    auto downloaded = download_to_file(server_.url(path), target(), kStep);
    ASSERT_FALSE(downloaded.has_value()) << path;
    EXPECT_EQ(downloaded.error(),
              fmt::format("下载资源失败: HTTP status {} for url {}", status, server_.url(path)));
  }
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(progress_of("node-download").empty());
}

// Nothing resumes a download, so the part of a failed one is removed: left
// behind after a full disk it would fail the next try at once.
TEST_F(Download, a_dropped_transfer_keeps_the_old_target_and_removes_its_temporary_file) {
  temp_home().write(target(), "old archive");
  std::vector<std::string> in_flight;
  server_.route("/node.zip", {.body = std::string(1000, 'x'),
                              .piece = 250,
                              .drop_after = 500,
                              .after_piece = [&](std::size_t sent) {
                                wait_until_written()(sent);
                                for (const auto& file : leftovers())
                                  in_flight.push_back(file.filename().string());
                              }});
  auto downloaded = download_to_file(server_.url("/node.zip"), target(), kStep);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_TRUE(downloaded.error().starts_with("读取下载数据失败: ")) << downloaded.error();
  EXPECT_EQ(test::read_text(target()), "old archive");
  ASSERT_FALSE(in_flight.empty());
  EXPECT_TRUE(std::regex_match(in_flight[0], std::regex(R"(node\.zip\.download-[0-9a-f]{16})")))
      << in_flight[0];
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, an_announced_length_beyond_the_free_room_is_refused_before_a_byte_is_written) {
  temp_home().write(target(), "old archive");
  server_.route("/node.zip", {.body = std::string(5000, 'x')});
  server_.route("/huge.zip",
                {.body = "x", .content_length = std::uint64_t{3} << 30, .stall = true});
  struct Case {
    std::string path;
    std::uint64_t room;
    std::string needed;
  };
  const std::vector<Case> cases{{"/node.zip", 4999, "4.9 KiB"}, {"/huge.zip", 2 << 20, "3.0 GiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::set_available_space_probe_for_tests(
        [&](const fs::path& path) -> std::optional<std::uint64_t> {
          EXPECT_EQ(path, folder());
          return c.room;
        });
    auto downloaded = download_to_file(server_.url(c.path), target(), kStep);
    ASSERT_FALSE(downloaded.has_value());
    EXPECT_EQ(downloaded.error(), fmt::format("下载目录空间不足: 下载需要 {}，{} 的可用空间仅 {}",
                                              c.needed, folder().string(), byte_size_text(c.room)));
    EXPECT_EQ(test::read_text(target()), "old archive");
    EXPECT_TRUE(leftovers().empty());
  }
  // Exactly the room it needs is enough.
  platform::set_available_space_probe_for_tests(
      [](const fs::path&) -> std::optional<std::uint64_t> { return 5000; });
  ASSERT_TRUE(download_to_file(server_.url("/node.zip"), target(), kStep).has_value());
  EXPECT_EQ(test::read_text(target()), std::string(5000, 'x'));
}

TEST_F(Download, redirects_are_followed_between_http_addresses_only) {
  server_.serve_file("/file.zip", "payload");
  server_.redirect("/old.zip", "/file.zip");
  server_.redirect("/local.zip", "file:///etc/hostname");
  ASSERT_TRUE(download_to_file(server_.url("/old.zip"), target(), std::nullopt).has_value());
  EXPECT_EQ(test::read_text(target()), "payload");

  auto refused = download_to_file(server_.url("/local.zip"), folder() / "local.zip", std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("请求下载资源失败: ")) << refused.error();
  EXPECT_FALSE(fs::exists(folder() / "local.zip"));
  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/old.zip", "/file.zip", "/local.zip"}));
}

TEST_F(Download, addresses_in_errors_lose_their_password_and_mask_whole) {
  const auto url = fmt::format("http://user:secret@127.0.0.1:{}/missing.zip", server_.port());
  auto downloaded = download_to_file(url, target(), kStep);
  ASSERT_FALSE(downloaded.has_value());
  auto error = downloaded.error();
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with(" for url " + url.substr(0, 7) + url.substr(19))) << error;
  auto masked = mask_links(error);
  EXPECT_TRUE(masked.ends_with(" for url [已隐藏链接]")) << masked;
  EXPECT_EQ(masked.find("://"), std::string::npos) << masked;
}

// No server at all: the user reads that the install source is out of reach
// and where a mirror is set, not the HTTP library's English.
TEST_F(Download, a_source_out_of_reach_is_named_with_where_a_mirror_is_set) {
  test::ReservedPort closed;
  auto url = fmt::format("http://user:secret@127.0.0.1:{}/node.zip", closed.port());
  auto downloaded = download_to_file(url, target(), kStep);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error(),
            fmt::format("请求下载资源失败: 无法连接安装源 127.0.0.1（无法建立连接）。请检查网络，"
                        "或在 {} 的 installer.offlineManifestUrl 中设置安装镜像",
                        shell::manager_settings_path().string()));
}

TEST_F(Download, a_proxy_named_in_the_environment_carries_the_request) {
  test::ReservedPort elsewhere;
  server_.serve_file("/node.zip", "through the proxy");
  env().set("http_proxy", server_.url(""));
  auto url = fmt::format("http://127.0.0.1:{}/node.zip", elsewhere.port());
  ASSERT_TRUE(download_to_file(url, target(), std::nullopt).has_value());
  EXPECT_EQ(test::read_text(target()), "through the proxy");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, url);
}

TEST(ProgressRule, reports_the_start_each_five_points_and_the_end) {
  struct Case {
    std::uint64_t done, total;
    std::uint8_t last;
    std::optional<std::uint8_t> percent;
  };
  const std::vector<Case> cases{
      {0, 0, 0, 100},
      {10, 1000, 0, std::nullopt},
      {50, 1000, 0, 5},
      {54, 1000, 5, std::nullopt},
      {995, 1000, 95, 100},
      {2000, 1000, 100, 100},
      {3, 200, 0, std::nullopt},
      {5, 200, 0, std::nullopt},
      {4, 40, 5, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progress_report_percent(c.done, c.total, c.last), c.percent)
        << c.done << "/" << c.total << " last " << int(c.last);
}

}  // namespace
}  // namespace qm::commands::packages
