#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "base/identity.h"

namespace qm::app {
namespace {

// Whether the page calls each name with the same keys and types is the front
// end's drift test (web/lib/bridgeTypes.test.ts), which generates the page's
// command types from this table through `quenlow-test-host --list-commands`.
TEST(CommandTable, registers_each_name_once) {
  std::set<std::string_view> built;
  for (auto name : command_registry().names())
    EXPECT_TRUE(built.insert(name).second) << "registered twice: " << name;
  std::cout << "commands built: " << built.size() << "\n";
}

TEST(CommandTable, get_client_version_answers_the_compiled_in_version) {
  const auto* entry = command_registry().find("get_client_version");
  ASSERT_NE(entry, nullptr);
  CommandCall call{.responder = CommandResponder([](bool, std::string) {})};
  EXPECT_EQ(entry->run(call), json_string_literal(identity::kVersion));
}

}  // namespace
}  // namespace qm::app
