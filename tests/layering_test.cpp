// The layers of src/ include only downwards: base <- platform <- utils <-
// commands <- app (with the shell) <- main.cpp. The build links each layer's
// library only to the layers below; this catches a header included against
// the direction, which the linker cannot see. Inside commands/, a subsystem
// includes another only along an arrow declared here, and the arrows make no
// circle.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// The arrows between the subsystems of src/commands/: the subsystems each one
// may include, one row each. A new arrow is a reviewed change of this table;
// what two subsystems both need stands below them (config/, openclaw_cli/,
// packages/). Every subsystem has a row, an empty one when it includes no
// other.
const std::map<std::string, std::set<std::string>> kSubsystemArrows = {
    {"agents", {"config"}},
    {"autostart", {}},
    {"channels", {"config", "installer", "openclaw_cli"}},
    {"chat", {"config", "logs"}},
    {"config", {"openclaw_cli"}},
    {"cron", {"gateway", "openclaw_cli"}},
    {"gateway", {"config"}},
    {"installer", {"config", "openclaw_cli", "packages", "service"}},
    {"logs", {"service"}},
    {"media", {"config", "providers"}},
    {"memory", {"config", "openclaw_cli"}},
    {"openclaw_cli", {}},
    {"packages", {}},
    {"process", {"installer", "openclaw_cli", "service"}},
    {"providers", {"config"}},
    {"security", {"config", "openclaw_cli", "service"}},
    {"service", {"config", "gateway", "openclaw_cli"}},
    {"skills", {"config", "openclaw_cli", "packages"}},
    {"storage", {"config", "logs"}},
    {"system", {"config", "installer", "openclaw_cli", "updates"}},
    {"terminal", {}},
    {"updates", {"packages"}},
};

struct SubsystemInclude {
  std::string from;
  std::string to;
  // "src/commands/agents/x.cpp:3 includes "commands/config/y.h""
  std::string where;
};

// Every include of another subsystem's header inside src/commands/.
std::vector<SubsystemInclude> includes_between_subsystems(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"commands/([^"/]+)/[^"]*")re");
  std::vector<SubsystemInclude> found;
  for (const auto& entry : fs::recursive_directory_iterator(src / "commands")) {
    if (!entry.is_regular_file()) continue;
    auto relative = fs::relative(entry.path(), src / "commands");
    // Files directly in commands/ belong to no subsystem.
    if (std::distance(relative.begin(), relative.end()) < 2) continue;
    auto from = relative.begin()->string();
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, kInclude) || match[1].str() == from) continue;
      found.push_back({from, match[1].str(),
                       "src/" + fs::relative(entry.path(), src).string() + ":" +
                           std::to_string(number) + " includes " + line.substr(line.find('"'))});
    }
  }
  return found;
}

// "src/commands/x.cpp:12 <said><what matched>" for every line under src/ that
// `pattern` matches, outside the folders `exempt` (relative to src/, with a
// trailing "/").
std::vector<std::string> lines_matching(const fs::path& src, const std::regex& pattern,
                                        const std::vector<std::string>& exempt,
                                        const std::string& said) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    auto relative = fs::relative(entry.path(), src).generic_string();
    if (std::ranges::any_of(exempt,
                            [&](const auto& folder) { return relative.starts_with(folder); }))
      continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (std::regex_search(line, match, pattern))
        found.push_back("src/" + relative + ":" + std::to_string(number) + " " + said +
                        match.str());
    }
  }
  return found;
}

// Every parse of text outside src/base/: outside text is read with
// parse_json, whose depth guard keeps a deeply nested document from
// overflowing the stack.
std::vector<std::string> parses_around_the_depth_guard(const fs::path& src) {
  static const std::regex kParse(R"re(\b(Json|OrderedJson|json|ordered_json)\s*::\s*parse\s*\()re");
  return lines_matching(src, kParse, {"base/"}, "parses with ");
}

// Every start of the `openclaw` program outside commands/openclaw_cli/, the
// one runner that puts a time limit on every run and reads its answer one way.
std::vector<std::string> openclaw_started_around_the_runner(const fs::path& src) {
  static const std::regex kStart(R"re(\bopenclaw_command\s*\()re");
  return lines_matching(src, kStart, {"commands/openclaw_cli/", "utils/shell/"}, "starts ");
}

// Every read of a whole file without a bound outside src/platform/: a file
// another program or the user may write could be a FIFO (the read hangs) or a
// link to /dev/zero (it never ends), and platform/bounded_read.h refuses both.
std::vector<std::string> files_read_without_a_bound(const fs::path& src) {
  static const std::regex kWhole(R"re(\bread_whole_file\s*\()re");
  return lines_matching(src, kWhole, {"platform/"}, "reads with ");
}

TEST(Layering, every_include_points_down_the_layers) {
  auto found = includes_against_the_layers(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "includes against the layer order:" << listed;
}

TEST(Layering, subsystems_include_each_other_only_along_declared_arrows) {
  std::set<std::pair<std::string, std::string>> taken;
  std::string undeclared;
  for (const auto& include : includes_between_subsystems(fs::path(QUENLOW_SOURCE_DIR) / "src")) {
    taken.emplace(include.from, include.to);
    auto row = kSubsystemArrows.find(include.from);
    if (row == kSubsystemArrows.end() || !row->second.contains(include.to))
      undeclared += "\n  " + include.where;
  }
  EXPECT_TRUE(undeclared.empty()) << "includes along no arrow of kSubsystemArrows:" << undeclared;
  std::string rowless;
  for (const auto& entry : fs::directory_iterator(fs::path(QUENLOW_SOURCE_DIR) / "src/commands"))
    if (entry.is_directory() && !kSubsystemArrows.contains(entry.path().filename().string()))
      rowless += "\n  src/commands/" + entry.path().filename().string();
  EXPECT_TRUE(rowless.empty()) << "subsystems without a row in kSubsystemArrows:" << rowless;
  // The table says what the code does, no more: an arrow no include takes goes.
  std::string untaken;
  for (const auto& [from, targets] : kSubsystemArrows)
    for (const auto& to : targets)
      if (!taken.contains({from, to})) untaken += "\n  " + from + " -> " + to;
  EXPECT_TRUE(untaken.empty()) << "arrows of kSubsystemArrows that no include takes:" << untaken;
}

TEST(Layering, the_arrows_between_subsystems_make_no_circle) {
  enum class Visit { kOnPath, kDone };
  std::map<std::string, Visit> visits;
  std::vector<std::string> path;
  std::string circle;
  std::function<void(const std::string&)> visit = [&](const std::string& from) {
    if (!circle.empty()) return;
    if (auto seen = visits.find(from); seen != visits.end()) {
      if (seen->second == Visit::kOnPath) {
        for (auto at = std::ranges::find(path, from); at != path.end(); ++at)
          circle += *at + " -> ";
        circle += from;
      }
      return;
    }
    visits[from] = Visit::kOnPath;
    path.push_back(from);
    if (auto row = kSubsystemArrows.find(from); row != kSubsystemArrows.end())
      for (const auto& to : row->second) visit(to);
    path.pop_back();
    visits[from] = Visit::kDone;
  };
  for (const auto& [from, targets] : kSubsystemArrows) visit(from);
  EXPECT_TRUE(circle.empty()) << "the arrows between subsystems make a circle: " << circle;
}

TEST(Layering, outside_text_is_parsed_only_through_the_depth_guard) {
  auto found = parses_around_the_depth_guard(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "JSON parsed without parse_json (base/json.h):" << listed;
}

TEST(Layering, files_are_read_only_within_a_bound) {
  auto found = files_read_without_a_bound(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "files read whole outside platform/ (use platform/bounded_read.h):"
                             << listed;
}

TEST(Layering, openclaw_is_run_only_through_its_runner) {
  auto found = openclaw_started_around_the_runner(fs::path(QUENLOW_SOURCE_DIR) / "src");
  std::string listed;
  for (const auto& line : found) listed += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "openclaw started outside commands/openclaw_cli:" << listed;
}

}  // namespace
}  // namespace qm
