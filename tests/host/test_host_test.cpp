// The test host and the executable as a script or a person sees them.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "base/json.h"

namespace qm {
namespace {

struct Run {
  int exit_code;
  std::string output;
};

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

std::vector<Json> lines_of(const std::string& text) {
  std::vector<Json> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(Json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

const std::string kHost = std::string(QUENLOW_BINARY_DIR) + "/quenlow-test-host";
const std::string kManager = std::string(QUENLOW_BINARY_DIR) + "/quenlow-manager";

TEST(TestHost, answers_each_request_line_and_refuses_unknown_names) {
  auto run = run_shell(
      "printf '%s\\n' '{\"id\":1,\"cmd\":\"get_client_version\",\"args\":{}}' "
      "'{\"id\":2,\"cmd\":\"Get_client_version\",\"args\":{}}' 'not json' | " +
      kHost);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto lines = lines_of(run.output);
  ASSERT_EQ(lines.size(), 3u) << run.output;
  int seen = 0;
  for (const auto& line : lines) {
    if (line["id"] == 1) {
      EXPECT_EQ(line, Json::parse(R"({"id":1,"ok":true,"value":"0.0.19"})"));
      seen |= 1;
    } else if (line["id"] == 2) {
      EXPECT_EQ(line, Json::parse(R"({"id":2,"ok":false,"error":"Command Get_client_version not found"})"));
      seen |= 2;
    } else {
      EXPECT_EQ(line["ok"], false);
      seen |= 4;
    }
  }
  EXPECT_EQ(seen, 7);
}

TEST(ManagerExecutable, modes_that_are_not_built_fail_clearly) {
  for (const char* args : {"--quenlow-service"}) {
    auto run = run_shell(kManager + " " + args + " 2>&1");
    EXPECT_EQ(run.exit_code, 1) << args;
    EXPECT_NE(run.output.find("not part of this build"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace qm
