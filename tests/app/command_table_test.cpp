#include <algorithm>
#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "support/command_names.h"

namespace qm::app {
namespace {

TEST(CommandTable, holds_only_names_the_page_knows_and_reports_what_is_missing) {
  const auto names = command_registry().names();
  std::set<std::string_view> known(test::kAllCommandNames.begin(), test::kAllCommandNames.end());
  std::set<std::string_view> built;
  for (auto name : names) {
    EXPECT_TRUE(known.contains(name)) << "not a command of the page: " << name;
    EXPECT_TRUE(built.insert(name).second) << "registered twice: " << name;
  }
  std::vector<std::string_view> missing;
  std::ranges::copy_if(test::kAllCommandNames, std::back_inserter(missing),
                       [&](std::string_view name) { return !built.contains(name); });
  std::cout << "commands built: " << built.size() << " of " << known.size() << "\n";
  if (!missing.empty()) {
    std::cout << "not built yet:";
    for (auto name : missing) std::cout << ' ' << name;
    std::cout << "\n";
  }
}

TEST(CommandTable, get_client_version_answers_the_compiled_in_version) {
  const auto* entry = command_registry().find("get_client_version");
  ASSERT_NE(entry, nullptr);
  CommandCall call{.responder = CommandResponder([](bool, std::string) {})};
  EXPECT_EQ(entry->run(call), "\"0.0.19\"");
}

}  // namespace
}  // namespace qm::app
