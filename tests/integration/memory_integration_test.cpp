// The memory commands against the real OpenClaw of setup-openclaw.sh, with a
// gateway the manager started: the status answers one entry per agent
// whichever release runs (2026.9 fails the deep status without an embedding
// key, 2026.5 may wait on one), and a selector that begins with a dash
// reaches OpenClaw as a selector.
#include <gtest/gtest.h>

#include "commands/memory/memory_cli.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "support/real_openclaw.h"

namespace qm {
namespace {

namespace memory = commands::memory;
namespace service = commands::service;

class RealMemory : public test::RealGatewayFixture {
 protected:
  void TearDown() override {
    if (temp_) (void)service::stop_gateway();
    RealGatewayFixture::TearDown();
  }
};

TEST_F(RealMemory, the_status_answers_each_agent_and_a_dashed_selector_stays_a_selector) {
  auto started = service::start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();

  auto status = memory::get_memory_status({});
  ASSERT_TRUE(status.has_value()) << status.error();
  ASSERT_TRUE(status->is_array()) << status->dump(2);
  ASSERT_FALSE(status->empty());
  EXPECT_EQ((*status)[0].value("agentId", ""), "main") << status->dump(2);

  auto explained = memory::explain_memory_promotion({.selector = "-zz-none..."});
  ASSERT_FALSE(explained.has_value()) << explained->dump(2);
  EXPECT_NE(explained.error().find("\"-zz-none\""), std::string::npos) << explained.error();
}

}  // namespace
}  // namespace qm
