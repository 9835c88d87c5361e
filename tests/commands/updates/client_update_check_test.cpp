/*
 * Checks how published records become an update answer: which version is the latest, which package
 * fits the client's platform, and when an update counts as available. Most tests pass records to
 * the fixture's check(), which wraps them in a successful reply, serves it and runs the query as a
 * client of version 0.0.20 on windows-x64 unless told otherwise. A failed request is also an
 * answer, with its error inside and a warning in the log. The platform tables and the package file
 * name are tested directly, without a server.
 */
#include "commands/updates/client_update_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/identity.h"
#include "commands/installer/installer_fixture.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/reserved_port.h"

namespace qm::commands::updates {
namespace {

constexpr std::string_view kPrefix = "test-sign-prefix-a";
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// A record for the fake API: version, platform and package address.
Json record(std::string_view version, std::string_view platform, std::string_view url) {
  // Pairs that start with a text become an object's keys and values. Tests that need a missing key
  // or further fields build their Json by hand.
  return {{"version", version}, {"platform", platform}, {"url", url}};
}

class ClientUpdateCheckTest : public installer::InstallerTest {
 protected:
  ClientInfoApi api() const {
    return {server_.url("/api/v1"), std::string(kPrefix), std::string(kKey)};
  }

  // Cases rely on these defaults: "newer" in the tables below means newer than 0.0.20, and the
  // packages must suit windows-x64.
  ClientUpdateCheck check(const Json& records, std::string_view platform = "windows-x64",
                          std::string_view version = "0.0.20") {
    Json reply = {{"code", 200}, {"msg", "ok"}, {"data", {{"records", records}}}};
    server_.route("/api/v1/clientinfo/queryAllClient", {.body = to_json_text(reply)});
    // The empty second field is the client's build hash; the failed request test passes a real
    // value there and finds it again in the answer.
    return query_client_update(api(), {std::string(version), std::nullopt, std::string(platform)});
  }

  test::HttpTestServer server_;
};

TEST_F(ClientUpdateCheckTest, the_latest_version_and_its_best_package_are_chosen_in_reply_order) {
  struct Case {
    std::string name;
    Json records;
    std::optional<std::string> latest;
    std::optional<std::string> package_url;
  };
  const std::vector<Case> cases{
      {"newer later",
       {record("0.0.20", "windows", "https://h/a.msi"),
        record("0.0.21", "windows", "https://h/b.msi")},
       "0.0.21",
       "https://h/b.msi"},
      {"newer first",
       {record("0.0.21", "windows", "https://h/b.msi"),
        record("0.0.20", "windows", "https://h/a.msi")},
       "0.0.21",
       "https://h/b.msi"},
      {"equal versions: the later wins, both count, the first package stays",
       {record("0.0.21", "windows", "https://h/a.msi"),
        record("v0.0.21", "windows", "https://h/b.msi")},
       "v0.0.21",
       "https://h/a.msi"},
      {"texts, not numbers, pick the package",
       {record("0.0.20", "windows", "https://h/a.msi"),
        record("0.0.20.0", "windows", "https://h/b.msi")},
       "0.0.20.0",
       "https://h/b.msi"},
      {"a bare word is not comparable and replaces the choice",
       {record("0.0.21", "windows", "https://h/a.msi"),
        record("nightly", "windows", "https://h/b.msi")},
       "nightly",
       "https://h/b.msi"},
      {"platform trimmed and lowered; win64 and x64 do not count",
       {record("0.0.21", "win64", "https://h/a.msi"), record("0.0.21", "x64", "https://h/b.msi"),
        record("0.0.21", " WIN-X64 ", "https://h/c.msi")},
       "0.0.21",
       "https://h/c.msi"},
      {"an architecture hint beats none",
       {record("0.0.21", "windows", "https://h/setup-arm64.msi"),
        record("0.0.21", "windows", "https://h/setup-x64.msi")},
       "0.0.21",
       "https://h/setup-x64.msi"},
      {"universal beats a hint",
       {record("0.0.21", "windows", "https://h/setup-x64.msi"),
        record("0.0.21", "windows", "https://h/setup-universal.exe")},
       "0.0.21",
       "https://h/setup-universal.exe"},
      {"equal scores: the first wins",
       {record("0.0.21", "windows", "https://h/setup-amd64.msi"),
        record("0.0.21", "windows", "https://h/setup-x86_64.msi")},
       "0.0.21",
       "https://h/setup-amd64.msi"},
      {"records without version, or with a blank address, are passed over",
       {Json{{"platform", "windows"}, {"url", "https://h/x.msi"}},
        record("  ", "windows", "https://h/y.msi"), record("0.0.21", "windows", "  "),
        record("0.0.21", "windows", " https://h/z.msi ")},
       "0.0.21",
       "https://h/z.msi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = check(c.records);
    EXPECT_EQ(answer.latest_version, c.latest);
    // Asserted, as the package is dereferenced below.
    ASSERT_EQ(answer.package.has_value(), c.package_url.has_value());
    if (c.package_url) {
      EXPECT_EQ(answer.package->url, *c.package_url);
    }
  }
}

TEST_F(ClientUpdateCheckTest, each_outcome_gives_its_row_of_the_answer) {
  // Expected only where the latest version is newer than the client's. An older version without a
  // package carries no error.
  const std::string no_package = "后台当前版本已发布，但没有适用于当前系统架构的安装包";
  struct Case {
    std::string name;
    Json records;
    bool available;
    std::optional<std::string> latest;
    bool package;
    std::optional<std::string> error;
  };
  // An update is available only when the version is newer and a package fits. The two are reported
  // separately: the same version and "nightly" still give their package though nothing is offered.
  // Without a usable version in the reply there is no latest version, and the error says so,
  // whether the list is empty or its records lack a version.
  const std::vector<Case> cases{
      {"newer with a package",
       {record("0.0.21", "windows-x64", "https://h/a.msi")},
       true,
       "0.0.21",
       true,
       std::nullopt},
      {"newer only for mac",
       {record("0.0.21", "mac", "https://h/a.dmg")},
       false,
       "0.0.21",
       false,
       no_package},
      {"the same version with a package",
       {record("0.0.20", "windows", "https://h/a.msi")},
       false,
       "0.0.20",
       true,
       std::nullopt},
      {"older without a package",
       {record("0.0.19", "mac", "https://h/a.dmg")},
       false,
       "0.0.19",
       false,
       std::nullopt},
      {"not comparable",
       {record("nightly", "windows", "https://h/a.msi")},
       false,
       "nightly",
       true,
       std::nullopt},
      {"no version at all",
       {Json::object(), record("", "windows", "https://h/a.msi")},
       false,
       std::nullopt,
       false,
       "后台未返回可用的客户端版本记录"},
      {"no records", Json::array(), false, std::nullopt, false, "后台未返回可用的客户端版本记录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = check(c.records);
    EXPECT_EQ(answer.update_available, c.available);
    EXPECT_EQ(answer.current_version, "0.0.20");
    EXPECT_EQ(answer.latest_version, c.latest);
    EXPECT_EQ(answer.package.has_value(), c.package);
    EXPECT_EQ(answer.error, c.error);
    // The served records hold no build hash, so neither a latest hash nor an update within the
    // same version may be reported.
    EXPECT_EQ(answer.latest_build_hash, std::nullopt);
    EXPECT_FALSE(answer.same_version_build_update);
  }
}

TEST_F(ClientUpdateCheckTest, a_failed_request_is_carried_in_the_answer_and_logged_as_a_warning) {
  // The HTTP status is 200 and the refusal stands in the body's code, so the error must be the
  // body's msg.
  server_.route("/api/v1/clientinfo/queryAllClient",
                {.status = 200, .body = R"({"code":403,"msg":"denied"})"});
  // Made before the query, so that the lines written during it are captured.
  testing::LogCapture log(log::kInstaller);
  auto answer = query_client_update(api(), {"0.0.20", std::string(64, 'a'), "linux-x64"});
  EXPECT_FALSE(answer.update_available);
  EXPECT_EQ(answer.error, "denied");
  EXPECT_EQ(answer.latest_version, std::nullopt);
  EXPECT_EQ(answer.package, std::nullopt);
  // What is known about the running client stays in the answer even when the request fails.
  EXPECT_EQ(answer.current_build_hash, std::string(64, 'a'));
  EXPECT_EQ(log.count("warning\t[客户端更新] 获取客户端发布记录失败: denied"), 1) << log.text();
  EXPECT_EQ(log.count("info\t[客户端更新] 当前客户端版本: 0.0.20"), 1);
  EXPECT_EQ(log.count("info\t[客户端更新] 当前客户端平台: linux-x64"), 1);
  // What signs the request stays out of every log line.
  EXPECT_EQ(log.text().find(kKey), std::string::npos);
  EXPECT_EQ(log.text().find(kPrefix), std::string::npos);
  EXPECT_EQ(log.text().find("clientTyp="), std::string::npos);
}

TEST_F(ClientUpdateCheckTest, the_package_is_written_whole_with_the_platform_kind) {
  // Values that must be changed on the way: the platform is lowered, and the address loses its
  // outer spaces but keeps its query, which in turn must not reach the file name.
  Json full = {
      {"version", "0.0.21"},   {"platform", "Linux"},
      {"size", 1234},          {"url", " https://h/dl/Quenlow-0.0.21-x86_64.AppImage?sig=1 "},
      {"remark", "notes"},     {"createTime", "2026-05-01"},
      {"isMandatoryUpdate", 1}};
  auto answer = check(Json::array({full}), "linux-x64");
  // Asserted first, because the package is dereferenced next.
  ASSERT_TRUE(answer.update_available);
  // The text comparison pins the key order, the null for an unknown build hash, and the change of
  // isMandatoryUpdate from the number 1 to true.
  EXPECT_EQ(
      answer_text(*answer.package),
      R"({"kind":"linux-appimage","name":"Quenlow-0.0.21-x86_64.AppImage","size":1234,)"
      R"("url":"https://h/dl/Quenlow-0.0.21-x86_64.AppImage?sig=1","build_hash":null,)"
      R"("platform":"linux","create_time":"2026-05-01","is_mandatory_update":true,"remark":"notes"})");

  // A flag other than 1 is not mandatory: 2 gives false, and so does null.
  for (auto [flag, mandatory] : {std::pair{Json(2), false}, std::pair{Json(nullptr), false}}) {
    full["isMandatoryUpdate"] = flag;
    EXPECT_EQ(check(Json::array({full}), "linux-x64").package->is_mandatory_update, mandatory);
  }
  // The kind follows the platform, never the address.
  auto windows =
      check(Json::array({record("0.0.21", "windows", "https://h/setup.exe")}), "windows-x64");
  EXPECT_EQ(windows.package->kind, "windows-msi");
}

TEST(ClientPlatform, aliases_and_kinds_follow_the_platform_identifier) {
  struct Case {
    std::string platform;
    std::vector<std::string_view> aliases;
    std::string_view kind;
  };
  // The aliases are compared in order, from the full identifier to the bare system name. Windows
  // on arm64 has a kind of its own, unlike the other two Windows platforms. Matching is exact:
  // "Linux-X64" gets no aliases and the kind "unknown", whereas the platform text of a record is
  // lowered before it is compared.
  const std::vector<Case> cases{
      {"windows-x64", {"windows-x64", "win-x64", "windows"}, "windows-msi"},
      {"windows-x86", {"windows-x86", "win-x86", "windows"}, "windows-msi"},
      {"windows-arm64", {"windows-arm64", "win-arm64", "windows"}, "windows-exe"},
      {"macos-x64", {"macos-x64", "mac-x64", "mac"}, "macos-dmg"},
      {"macos-arm64", {"macos-arm64", "mac-arm64", "mac"}, "macos-dmg"},
      {"linux-x64", {"linux-x64", "linux"}, "linux-appimage"},
      {"linux-arm64", {"linux-arm64", "linux"}, "linux-appimage"},
      {"Linux-X64", {}, "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_platform_aliases(c.platform), c.aliases) << c.platform;
    EXPECT_EQ(client_package_kind(c.platform), c.kind) << c.platform;
  }
  auto running = running_client();
  // Ties this test to a build for 64-bit x86 Linux; on another platform this line fails.
  EXPECT_EQ(running.platform, "linux-x64");
  EXPECT_EQ(running.version, identity::kVersion);
}

TEST(ClientPackageFileName, a_usable_name_comes_from_the_name_then_the_address_else_the_fallback) {
  struct Case {
    std::string name;
    std::string url;
    std::string expected;
  };
  // The given name is tried first, then the last part of the address's path, then the fallback.
  // Both kinds of slash separate folders, so "folder\setup.msi" gives "setup.msi", and spaces
  // around the last part are dropped. Percent escapes are not decoded: "%2e%2e" stays an ordinary
  // name, while a plain ".." is refused. The length 10 is given because a text built from the bare
  // literal would end at the zero byte, as "setup".
  const std::vector<Case> cases{
      {"", "https://h/dl/setup.msi", "setup.msi"},
      {"", "https://h/dl/setup.msi?token=1#part", "setup.msi"},
      {"", "https://h/dl/my%20setup.msi", "my%20setup.msi"},
      {"", "https://h/dl/", "Quenlow-update"},
      {"", "https://h", "Quenlow-update"},
      {"", "not an address", "Quenlow-update"},
      {"folder\\setup.msi", "https://h/other.msi", "setup.msi"},
      {"a/b/ setup.msi ", "", "setup.msi"},
      {"   ", "https://h/dl/x.msi", "x.msi"},
      // Names that would leave the folder or cut the path short are never used.
      {".", "https://h/dl/x.msi", "x.msi"},
      {"..", "", "Quenlow-update"},
      {"dir/..", "https://h/dl/", "Quenlow-update"},
      {std::string("setup\0.msi", 10), "", "Quenlow-update"},
      {"", "https://h/dl/..", "Quenlow-update"},
      {"", "https://h/dl/%2e%2e", "%2e%2e"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_package_file_name(c.name, c.url), c.expected) << c.name << " | " << c.url;
}

}  // namespace
}  // namespace qm::commands::updates
