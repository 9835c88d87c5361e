// The test host and the executable as a script or a person sees them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/identity.h"
#include "base/json.h"
#include "support/temp_home.h"

namespace qm {
namespace {

// Runs the built test host through a shell and judges it by its exit code and by the JSON it
// prints. run_shell collects both, lines_of splits the output into one JSON value per line, and
// the tests compare whole answers. Answers to commands may come out in any order, so the checks on
// several accepted requests match them by id. The listing modes print one document, which is
// parsed whole.
struct Run {
  int exit_code;
  std::string output;
};

// The shell reports the status of the last command in a pipeline, so the host has to stand last in
// it. popen catches standard output alone. An exit code of -1 means that the pipe could not be
// opened or that a signal ended the shell.
Run run_shell(const std::string& command) {
  Run run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A line that is not JSON, a blank one included, makes Json::parse throw and so fails the test. A
// final newline adds no entry.
std::vector<Json> lines_of(const std::string& text) {
  std::vector<Json> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = text.size();
    lines.push_back(Json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

const std::string kHost = std::string(QUENLOW_BINARY_DIR) + "/quenlow-test-host";

TEST(TestHost, answers_each_request_line_and_refuses_unknown_names) {
  auto run = run_shell(
      "printf '%s\\n' '{\"id\":1,\"cmd\":\"get_client_version\",\"args\":{}}' "
      "'{\"id\":2,\"cmd\":\"Get_client_version\",\"args\":{}}' 'not json' | " +
      kHost);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto lines = lines_of(run.output);
  ASSERT_EQ(lines.size(), 3u) << run.output;
  // One bit per expected answer: 1 + 2 + 4 = 7. With three lines required above, a doubled answer
  // in place of another leaves a bit unset, such as 5 when the second is missing.
  int seen = 0;
  for (const auto& line : lines) {
    if (line["id"] == 1) {
      EXPECT_EQ(line, (Json{{"id", 1}, {"ok", true}, {"value", identity::kVersion}}));
      seen |= 1;
    } else if (line["id"] == 2) {
      EXPECT_EQ(line, Json::parse(
                          R"({"id":2,"ok":false,"error":"Command Get_client_version not found"})"));
      seen |= 2;
    } else {
      EXPECT_EQ(line["ok"], false);
      seen |= 4;
    }
  }
  EXPECT_EQ(seen, 7);
}

TEST(TestHost, a_call_nested_too_deep_gets_one_refusal_and_the_host_goes_on) {
  // Too long for a command line: the request lines go through a file.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto requests = std::filesystem::temp_directory_path() /
                  ("quenlow-deep-call-" + std::to_string(::getpid()) + ".jsonl");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // host reads it.
  std::ofstream(requests) << R"({"id":1,"cmd":"get_client_version","args":)" << deep << "}\n"
                          << R"({"id":2,"cmd":"get_client_version","args":{}})"
                          << "\n";
  auto run = run_shell(kHost + " < " + requests.string());
  // Removed before the assertions, since a failed ASSERT leaves the test at once.
  std::filesystem::remove(requests);
  ASSERT_EQ(run.exit_code, 0) << run.output.substr(0, 200);
  auto lines = lines_of(run.output);
  ASSERT_EQ(lines.size(), 2u) << run.output;
  // The host writes the refusal of an unreadable line before it reads the next one, so the refusal
  // comes first.
  EXPECT_EQ(lines[0]["ok"], false);
  EXPECT_EQ(lines[1], (Json{{"id", 2}, {"ok", true}, {"value", identity::kVersion}}));
}

TEST(TestHost, routes_plugin_operations_like_the_window_and_never_starts_the_opener) {
  auto run = run_shell(
      "printf '%s\\n' '{\"id\":1,\"cmd\":\"plugin:app|version\"}' "
      "'{\"id\":2,\"cmd\":\"plugin:shell|open\",\"args\":{\"path\":\"https://example.com/\"}}' "
      "'{\"id\":3,\"cmd\":\"plugin:dialog|save\"}' | " +
      kHost);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::map<Json, Json> answers;
  Json opened;
  for (const auto& line : lines_of(run.output)) {
    // An event line carries no id, so it must be kept out of the map of answers.
    if (line.contains("event")) {
      opened = line;
    } else {
      answers[line["id"]] = line;
    }
  }
  EXPECT_EQ(answers[1], (Json{{"id", 1}, {"ok", true}, {"value", identity::kVersion}}));
  EXPECT_EQ(answers[2], (Json{{"id", 2}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(answers[3]["error"], "Command plugin:dialog|save not allowed by ACL");
  EXPECT_EQ(opened, (Json{{"event", "test-host:open-url"}, {"payload", "https://example.com/"}}));
}

TEST(TestHost, a_page_download_lands_in_the_desktops_download_folder_and_answers_its_path) {
  test::TempHome home;
  // Set explicitly so that a value inherited from the tester's session cannot lead to another
  // user-dirs.dirs.
  home.env.set("XDG_CONFIG_HOME", (home.home / ".config").string());
  home.write(home.home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  auto run = run_shell(
      "printf '%s\\n' '{\"id\":1,\"cmd\":\"save_page_download\",\"args\":"
      "{\"fileName\":\"gateway.log-2026-12-15.txt\",\"text\":\"line one\"}}' | " +
      kHost);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto saved = home.home / "Fetched" / "gateway.log-2026-12-15.txt";
  EXPECT_EQ(lines_of(run.output).at(0), (Json{{"id", 1}, {"ok", true}, {"value", saved.string()}}));
  EXPECT_EQ(test::read_text(saved), "line one");
}

TEST(TestHost, lists_the_command_table_with_typed_keys_required_flags_and_answers) {
  auto run = run_shell(kHost + " --list-commands");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto rows = Json::parse(run.output);
  ASSERT_TRUE(rows.is_array());
  auto row = std::ranges::find_if(
      rows, [](const Json& r) { return r["name"] == "resolve_dialog_default_path"; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ((*row)["keys"], Json::parse(R"([{"key":"rawPath","required":true,"type":"text"},
                                           {"key":"directory","required":true,"type":"bool"}])"));
  EXPECT_EQ((*row)["answer"], "nullable text");
}

TEST(TestHost, lists_the_records_with_their_typed_keys_in_written_order) {
  auto run = run_shell(kHost + " --list-records");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // OrderedJson keeps the written key order and compares it too; Json would sort the keys and hide
  // a change of order.
  auto records = OrderedJson::parse(run.output);
  ASSERT_TRUE(records.is_object());
  // An answer of its own, one found only inside another answer, and one the
  // page only sends.
  EXPECT_EQ(records["GatewayStatus"], OrderedJson::parse(R"({
    "running":"bool","pid":"nullable number","port":"number","uptime_seconds":"nullable number",
    "memory_mb":"nullable number","cpu_percent":"nullable number","activity":"nullable text",
    "failure":"nullable text","failure_cause":"nullable text","configured_port":"nullable number",
    "launched":"nullable bool"})"));
  EXPECT_EQ(records["ManagedFileLockItem"], OrderedJson::parse(R"({
    "path":"text","exists":"bool","tracked":"bool","enforced":"bool","mechanism":"text",
    "detail":"text"})"));
  EXPECT_EQ(records["UninstallOptions"],
            OrderedJson::parse(R"({"remove_node_runtime":"bool","remove_config_data":"bool"})"));
}

TEST(TestHost, lists_the_checked_channel_keys_with_their_kinds) {
  auto run = run_shell(kHost + " --list-channel-keys");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto listing = Json::parse(run.output);
  EXPECT_EQ(listing["common"]["enabled"], "flag");
  EXPECT_EQ(listing["common"]["allowFrom"], "id list");
  // Compared whole, so a key added to discord must be added here as well; common is only sampled.
  EXPECT_EQ(listing["channels"]["discord"],
            Json::parse(R"({"token":"secret","guilds":"rules","proxy":"text"})"));
}

}  // namespace
}  // namespace qm
