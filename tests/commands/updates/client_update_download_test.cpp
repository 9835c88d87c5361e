/*
 * Runs the whole update download against a test server: the check, the choice of folder and free
 * file name, the transfer, and the answer with its log lines and progress. The fixture writes a
 * desktop folder setting into the temporary home, so files are expected in "Fetched" and not in
 * "Downloads". A test first offers a version, then serves or withholds the file, then downloads.
 * The rule behind the naming tests is that an existing file is never overwritten. Those tests
 * mostly call free_download_target directly, with the time passed in.
 */
#include "commands/updates/client_update_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/reserved_port.h"

namespace qm::commands::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "test-sign-prefix-a";
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// Also the message when the check itself failed; only the error field tells the two apart.
const std::string kUpToDate = "当前客户端已是最新版本";

class ClientDownload : public installer::InstallerTest {
 protected:
  // The setting must be in place before the folder is looked up. A folder name unlike the fallback
  // shows that the file was really read.
  ClientDownload() {
    env().set("XDG_CONFIG_HOME", (home() / ".config").string());
    temp_home().write(home() / ".config" / "user-dirs.dirs",
                      "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  }

  fs::path downloads() const { return home() / "Fetched"; }

  ClientInfoApi api() const {
    return {server_.url("/api/v1"), std::string(kPrefix), std::string(kKey)};
  }
  // The API offers `version` for linux with the package at `package_path`.
  void offer(std::string_view version, const std::string& package_path) {
    // The records list holds one object. Its address leads to the same server, so the check and
    // the download both stay local.
    Json reply = {
        {"code", 200},
        {"msg", "ok"},
        {"data",
         {{"records",
           {{{"version", version}, {"platform", "linux"}, {"url", server_.url(package_path)}}}}}}};
    server_.route("/api/v1/clientinfo/queryAllClient", {.body = to_json_text(reply)});
  }
  ClientDownloadResult download() {
    return download_client_update_from(api(), {"0.0.20", std::nullopt, "linux-x64"});
  }

  test::HttpTestServer server_;
};

TEST_F(ClientDownload, a_newer_package_lands_in_the_download_folder_with_progress) {
  offer("0.0.21", "/dl/Quenlow-0.0.21.AppImage");
  server_.serve_file("/dl/Quenlow-0.0.21.AppImage", "appimage bytes");
  auto result = download();
  auto saved = downloads() / "Quenlow-0.0.21.AppImage";
  // Compared as text, so the unset error is covered along with the message and the path.
  EXPECT_EQ(answer_text(result),
            answer_text(ClientDownloadResult{
                true, "客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版",
                saved.string(), std::nullopt}));
  EXPECT_EQ(test::read_text(saved), "appimage bytes");
  auto lines = logged();
  EXPECT_NE(std::ranges::find(
                lines, fmt::format("[客户端更新] 开始下载客户端 0.0.21 到 {}", saved.string())),
            lines.end());
  EXPECT_NE(
      std::ranges::find(lines, fmt::format("[客户端更新] 客户端安装包已下载: {}", saved.string())),
      lines.end());
  // The list is compared whole: the start at 0 and both reports of 100 are expected.
  EXPECT_EQ(progress_of("client-download"), (std::vector<int>{0, 100, 100}));
}

TEST_F(ClientDownload, no_update_answers_up_to_date_with_the_checks_reason_and_downloads_nothing) {
  // The same version as the client's, so there is neither an update nor an error.
  offer("0.0.20", "/dl/same.AppImage");
  EXPECT_EQ(answer_text(download()),
            answer_text(ClientDownloadResult{false, kUpToDate, std::nullopt, std::nullopt}));

  // A newer version, but for windows only. The message stays the same and the check's reason goes
  // into the error.
  server_.route(
      "/api/v1/clientinfo/queryAllClient",
      {.body = R"({"code":200,"msg":"ok","data":{"records":[)"
               R"({"version":"0.0.21","platform":"windows","url":"https://h/a.msi"}]}})"});
  EXPECT_EQ(answer_text(download()), answer_text(ClientDownloadResult{
                                         false, kUpToDate, std::nullopt,
                                         "后台当前版本已发布，但没有适用于当前系统架构的安装包"}));

  test::ReservedPort closed;
  // Nothing answers on this port, so the prefix and key can be any text.
  auto unreachable = download_client_update_from(
      {fmt::format("http://127.0.0.1:{}/api/v1", closed.port()), "p", "k"},
      {"0.0.20", std::nullopt, "linux-x64"});
  EXPECT_FALSE(unreachable.success);
  EXPECT_EQ(unreachable.message, kUpToDate);
  EXPECT_EQ(unreachable.file_path, std::nullopt);
  ASSERT_TRUE(unreachable.error);
  EXPECT_TRUE(unreachable.error->starts_with("请求客户端更新接口失败: ")) << *unreachable.error;
  // Holds after all three calls: the folder is not even created when there is nothing to download.
  EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(ClientDownload, a_failed_download_answers_its_error_and_warns_in_the_process_log) {
  // The package is offered but no file is served at its path, so the check succeeds and the
  // download meets a 404.
  offer("0.0.21", "/dl/gone.AppImage");
  testing::LogCapture log(log::kInstaller);
  auto result = download();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "客户端下载失败");
  EXPECT_EQ(result.file_path, std::nullopt);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("下载资源失败: HTTP status client error (404"))
      << *result.error;
  EXPECT_EQ(log.count("warning\t[客户端更新] 下载客户端安装包失败: " + *result.error), 1)
      << log.text();
  EXPECT_FALSE(fs::exists(downloads() / "gone.AppImage"));
}

TEST_F(ClientDownload, taken_names_get_the_next_free_number_before_the_extension) {
  struct Case {
    std::string name;
    std::vector<std::string> present;
    std::string expected;
  };
  // The number goes before the last dot, so "Quenlow.tar.gz" becomes "Quenlow.tar (1).gz". A
  // leading dot does not start an extension: ".profile" is numbered at its end. A trailing dot is
  // lost once a number is added.
  const std::vector<Case> cases{
      {"setup.msi", {}, "setup.msi"},
      {"setup.msi", {"setup.msi", "setup (1).msi"}, "setup (2).msi"},
      {"Quenlow-update", {"Quenlow-update"}, "Quenlow-update (1)"},
      {"Quenlow.tar.gz", {"Quenlow.tar.gz"}, "Quenlow.tar (1).gz"},
      {".profile", {".profile"}, ".profile (1)"},
      {"name.", {"name."}, "name (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = temp() / "names";
    // Cleared for each row, or the files of an earlier row would take names in the next.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& present : c.present) temp_home().write(folder / present, "old");
    EXPECT_EQ(free_download_target(folder, c.name, std::chrono::system_clock::now()),
              folder / c.expected);
  }
}

TEST_F(ClientDownload, with_every_numbered_name_taken_a_time_stamped_name_keeps_the_old_files) {
  fs::create_directories(downloads());
  temp_home().write(downloads() / "Quenlow.AppImage", "old");
  // With the plain name this makes 100 taken names, so the numbers 1 to 99 are used up and the
  // time stamp is needed.
  for (int n = 1; n <= 99; ++n)
    temp_home().write(downloads() / fmt::format("Quenlow ({}).AppImage", n), "old");
  offer("0.0.21", "/dl/Quenlow.AppImage");
  server_.serve_file("/dl/Quenlow.AppImage", "new");

  auto result = download();
  ASSERT_TRUE(result.success) << result.error.value_or("");
  auto name = fs::path(*result.file_path).filename().string();
  EXPECT_TRUE(name.starts_with("Quenlow (") && name.ends_with(").AppImage")) << name;
  // The digits depend on the clock, so only their number is checked: 17, for the date, the time
  // and three digits of milliseconds.
  EXPECT_EQ(name.size(), std::string("Quenlow (20260101000000000).AppImage").size()) << name;
  EXPECT_EQ(test::read_text(*result.file_path), "new");
  EXPECT_EQ(test::read_text(downloads() / "Quenlow.AppImage"), "old");
  EXPECT_EQ(test::read_text(downloads() / "Quenlow (99).AppImage"), "old");

  // The same instant again: still a new name.
  auto now = std::chrono::system_clock::now();
  // One instant is passed twice. Once the first name is taken, the time stamp alone no longer
  // gives a free one.
  auto first = free_download_target(downloads(), "Quenlow.AppImage", now);
  temp_home().write(first, "taken");
  auto second = free_download_target(downloads(), "Quenlow.AppImage", now);
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(ClientDownload, a_dangling_link_counts_as_taken) {
  auto folder = temp() / "links";
  fs::create_directories(folder);
  // The link's target does not exist, and fs::exists follows links and would report the name as
  // free. The link itself has to be looked at.
  fs::create_symlink(temp() / "nowhere", folder / "setup.msi");
  EXPECT_EQ(free_download_target(folder, "setup.msi", std::chrono::system_clock::now()),
            folder / "setup (1).msi");
}

TEST_F(ClientDownload, the_folder_is_the_desktops_then_the_homes_downloads) {
  EXPECT_EQ(client_download_folder(), downloads());
  // Without the setting file the lookup falls back to "Downloads" in the home.
  fs::remove(home() / ".config" / "user-dirs.dirs");
  EXPECT_EQ(client_download_folder(), home() / "Downloads");
}

}  // namespace
}  // namespace qm::commands::updates
