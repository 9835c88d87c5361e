// The agents' credential files that the provider keys and a new agent share.
#include <gtest/gtest.h>

#include "commands/config/store/agent_credentials.h"

namespace qm::commands::config {
namespace {

TEST(AgentCredentials, a_loaded_profiles_document_is_made_well_formed) {
  const std::pair<std::optional<Json>, std::string> cases[] = {
      {std::nullopt, R"({"profiles":{},"version":1})"},
      {Json::array(), R"({"profiles":{},"version":1})"},
      {Json::parse(R"({"version":2,"profiles":[1],"other":true})"),
       R"({"other":true,"profiles":{},"version":2})"},
      {Json::parse(R"({"version":"x","profiles":{"a:b":{}}})"),
       R"({"profiles":{"a:b":{}},"version":"x"})"},
  };
  for (const auto& [document, expected] : cases)
    EXPECT_EQ(normalize_auth_profiles_doc(document), Json::parse(expected)) << expected;
}

}  // namespace
}  // namespace qm::commands::config
