// `${NAME}` in openclaw.json's texts, resolved as OpenClaw resolves them, and
// the gateway token that the gateway, the `openclaw` children and the
// dashboard get from a token written so.
#include <map>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "utils/shell/env_substitution.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/openclaw_command.h"

namespace qm::shell {
namespace {

// OpenClaw's own cases (its env-substitution rules): upper-case names only,
// `$${NAME}` escapes, one pass, an empty variable is a missing one.
TEST(EnvSubstitution, resolves_as_openclaw_resolves_a_config_text) {
  const std::map<std::string, std::string, std::less<>> vars = {
      {"TOKEN", "s3cret"}, {"A_1", "${TOKEN}"}, {"EMPTY", ""}};
  EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    std::string text;
    std::optional<std::string> value;  // none: refused for a missing variable
    bool reference;
  };
  const Case cases[] = {
      {"${TOKEN}", "s3cret", true},
      {"pre-${TOKEN}-${TOKEN}", "pre-s3cret-s3cret", true},
      {"${A_1}", "${TOKEN}", true},  // resolved once
      {"$${TOKEN}", "${TOKEN}", false},
      {"$$${TOKEN}", "$${TOKEN}", false},
      {"${token}", "${token}", false},
      {"${1A}", "${1A}", false},
      {"${TOKEN", "${TOKEN", false},
      {"$TOKEN", "$TOKEN", false},
      {"${} ${ TOKEN }", "${} ${ TOKEN }", false},
      {"plain", "plain", false},
      {"${MISSING}", std::nullopt, true},
      {"${EMPTY}", std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holds_env_reference(c.text), c.reference) << c.text;
    auto value = substitute_env_references(c.text, "gateway.auth.token", lookup);
    if (c.value) {
      EXPECT_EQ(value.value_or("<refused>"), *c.value) << c.text;
    } else {
      ASSERT_FALSE(value) << c.text;
      EXPECT_NE(value.error().find("Missing env var \""), std::string::npos) << value.error();
      EXPECT_NE(value.error().find("referenced at config path: gateway.auth.token"),
                std::string::npos);
    }
  }
}

// The env file's pair wins over the manager's own environment, as it does in
// the gateway's environment.
TEST(EnvSubstitution, takes_the_env_file_then_the_environment) {
  test::TempHome temp;
  testing::ScopedEnv own("QM_TEST_SECRET", "from-environment");
  testing::ScopedEnv both("QM_TEST_BOTH", "from-environment");
  temp.write(temp.state / "env", "export QM_TEST_BOTH=\"from-env-file\"");
  EXPECT_EQ(resolve_config_text("${QM_TEST_SECRET}/${QM_TEST_BOTH}", "x").value_or(""),
            "from-environment/from-env-file");
}

// With the secret kept in the env file, as OpenClaw's documentation suggests,
// the gateway and the children get the secret, never the reference as text;
// a reference that does not resolve leaves the variable alone.
TEST(GatewayToken, a_token_written_as_a_reference_is_handed_on_as_its_value) {
  test::TempHome temp;
  struct Case {
    std::string config;
    std::string env;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {R"({gateway: {auth: {mode: "token", token: "${OPENCLAW_GATEWAY_TOKEN}"}}})",
       "export OPENCLAW_GATEWAY_TOKEN=\"real-secret\"", "real-secret"},
      {R"({gateway: {auth: {mode: "token", token: " ${MY_TOKEN} "}}})", "export MY_TOKEN=\"mine\"",
       "mine"},
      {R"({gateway: {auth: {mode: "token", token: "${MY_TOKEN}"}}})",
       "export OPENCLAW_GATEWAY_TOKEN=\"other\"", std::nullopt},
      {R"({gateway: {auth: {mode: "token", token: "$${OPENCLAW_GATEWAY_TOKEN}"}}})",
       "export OPENCLAW_GATEWAY_TOKEN=\"real-secret\"", "${OPENCLAW_GATEWAY_TOKEN}"},
  };
  for (const auto& c : cases) {
    temp.write(temp.config_path(), c.config);
    temp.write(temp.state / "env", c.env);
    EXPECT_EQ(gateway_token(), c.token) << c.config;
    std::optional<std::string> given;
    for (const auto& [name, value] : openclaw_child_environment(false, GatewaySecret::kGiven))
      if (name == "OPENCLAW_GATEWAY_TOKEN") given = value;
    EXPECT_EQ(given, c.token) << c.config;
  }
  temp.write(temp.config_path(), R"({gateway: {auth: {mode: "token", token: "${MY_TOKEN}"}}})");
  auto refused = resolved_gateway_token();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(R"(Missing env var "MY_TOKEN")"), std::string::npos);
}

}  // namespace
}  // namespace qm::shell
