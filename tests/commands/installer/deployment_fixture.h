#pragma once
// A deployment test: the installer test's empty home with a loopback install
// resource base that openclaw.json names, archives written on the spot and
// their digests in the base's manifest.json, and the managed runtime as a
// small script or as the fake openclaw.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/installer/installer_fixture.h"
#include "platform/output_file.h"
#include "support/http_test_server.h"
#include "support/zip_fixture.h"

namespace qm::commands::installer {

class DeploymentTest : public InstallerTest {
 protected:
  DeploymentTest() {
    temp_home().write(temp_home().config_path(),
                      Json{{"installer", {{"offlineManifestUrl", server_.url("/base")}}}}.dump());
  }

  // Publishes the archive of `asset` ("node.zip", "OpenClaw.zip") and its digest.
  void publish(const std::string& asset, const std::vector<test::ZipFixtureEntry>& entries) {
    auto file = test::write_zip(temp() / "made" / asset, entries);
    server_.serve_file("/base/linux-x64/" + asset, test::read_text(file));
    manifest_["assets"]["linux-x64/" + asset]["sha256"] = platform::file_sha256_hex(file).value();
    server_.serve_file("/base/manifest.json", manifest_.dump());
  }

  static test::ZipFixtureEntry file(std::string name, std::string data, mode_t mode = 0644) {
    return {.name = std::move(name), .data = std::move(data), .unix_mode = S_IFREG | mode};
  }
  // A `node` that answers --version with `version`.
  static std::string node_script(const std::string& version) {
    return "#!/bin/sh\necho " + version + "\n";
  }

  std::filesystem::path install() const { return home() / "openclaw"; }
  std::filesystem::path runtime() const { return install() / ".runtime"; }

  // The managed runtime as a script that answers --version.
  void place_node(const std::string& version) {
    auto node = temp_home().write(runtime() / "node" / "bin" / "node", node_script(version));
    std::filesystem::permissions(node, std::filesystem::perms::owner_all);
  }

  // Requests for the archives (the manifest's are not counted).
  std::size_t archive_requests() const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
      if (request.target.find(".zip") != std::string::npos) ++count;
    return count;
  }

  test::HttpTestServer server_;
  Json manifest_ = Json::object();
};

}  // namespace qm::commands::installer
