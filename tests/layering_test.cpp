// The layers of src/ include only downwards: base <- platform <- utils <-
// commands <- app (with the shell) <- main.cpp. The build links each layer's
// library only to the layers below; this catches a header included against
// the direction, which the linker cannot see. Inside commands/, a few
// subsystems include nothing of each other: what both need stands below them.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

// What each layer may include, besides the system's and third parties' headers.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"base", {"base"}},
    {"platform", {"base", "platform"}},
    {"utils", {"base", "platform", "utils"}},
    {"commands", {"base", "platform", "utils", "commands"}},
    {"app", {"base", "platform", "utils", "commands", "app"}},
};

// "src/commands/config/x.cpp includes app/task_pool.h" for every include of
// one of our own headers that a file's layer may not use.
std::vector<std::string> includes_against_the_layers(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"/]+)/[^"]*")re");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    auto relative = fs::relative(entry.path(), src);
    auto layer = relative.begin()->string();
    auto allowed = kAllowed.find(layer);
    if (allowed == kAllowed.end()) continue;  // main.cpp may use every layer
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      auto target = match[1].str();
      if (!kAllowed.contains(target) || allowed->second.contains(target)) continue;
      found.push_back("src/" + relative.string() + ":" + std::to_string(number) + " includes " +
                      line.substr(line.find('"')));
    }
  }
  return found;
}

// Subsystems of src/commands/ that must not include each other's headers, one
// direction a row: what both need stands below them (config/, base/).
const std::pair<std::string, std::string> kApartSubsystems[] = {
    {"agents", "providers"},
    {"providers", "agents"},
    {"channels", "skills"},
    {"memory", "cron"},
};

// "src/commands/agents/x.cpp:3 includes "commands/providers/y.h"" for every
// include across a row of kApartSubsystems.
std::vector<std::string> includes_between_apart_subsystems(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"commands/([^"/]+)/[^"]*")re");
  std::vector<std::string> found;
  for (const auto& [from, to] : kApartSubsystems) {
    auto folder = src / "commands" / from;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, kInclude) || match[1].str() != to) continue;
        found.push_back("src/" + fs::relative(entry.path(), src).string() + ":" +
                        std::to_string(number) + " includes " + line.substr(line.find('"')));
      }
    }
  }
  return found;
}

// "src/commands/x.cpp:12 parses with Json::parse(" for every parse of text
// outside src/base/: outside text is read with parse_json, whose depth guard
// keeps a deeply nested document from overflowing the stack.
std::vector<std::string> parses_around_the_depth_guard(const fs::path& src) {
  static const std::regex kParse(R"re(\b(Json|OrderedJson|json|ordered_json)\s*::\s*parse\s*\()re");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    auto relative = fs::relative(entry.path(), src);
    if (relative.begin()->string() == "base") continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, kParse)) continue;
      found.push_back("src/" + relative.string() + ":" + std::to_string(number) + " parses with " +
                      match.str());
    }
  }
  return found;
}

// "src/commands/x.cpp:12 starts openclaw_command(" for every start of the
// `openclaw` program outside commands/openclaw_cli/, the one runner that puts
// a time limit on every run and reads its answer one way.
std::vector<std::string> openclaw_started_around_the_runner(const fs::path& src) {
  static const std::regex kStart(R"re(\bopenclaw_command\s*\()re");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    auto relative = fs::relative(entry.path(), src).generic_string();
    if (relative.starts_with("commands/openclaw_cli/") || relative.starts_with("utils/shell/"))
      continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
      if (std::regex_search(line, kStart))
        found.push_back("src/" + relative + ":" + std::to_string(number) +
                        " starts openclaw_command(");
  }
  return found;
}

TEST(Layering, every_include_points_down_the_layers) {
  auto found = includes_against_the_layers(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "includes against the layer order:" << listed;
}

TEST(Layering, subsystems_kept_apart_include_nothing_of_each_other) {
  auto found = includes_between_apart_subsystems(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "includes between subsystems kept apart:" << listed;
}

TEST(Layering, outside_text_is_parsed_only_through_the_depth_guard) {
  auto found = parses_around_the_depth_guard(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "JSON parsed without parse_json (base/json.h):" << listed;
}

TEST(Layering, openclaw_is_run_only_through_its_runner) {
  auto found = openclaw_started_around_the_runner(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "openclaw started outside commands/openclaw_cli:" << listed;
}

}  // namespace
}  // namespace qm
