// The memory commands against the real OpenClaw of setup-openclaw.sh, with a
// gateway the manager started: the status answers one entry per agent
// whichever release runs (2026.9 fails the deep status without an embedding
// key, 2026.5 may wait on one).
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

TEST_F(RealMemory, the_status_answers_one_entry_per_agent_with_the_gateway_running) {
  auto started = service::start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();

  auto status = test::unhurried([] { return memory::get_memory_status({}); });
  ASSERT_TRUE(status.has_value()) << status.error();
  // What the page receives is the list OpenClaw printed.
  ASSERT_TRUE(Json(*status).is_array()) << Json(*status).dump(2);
  ASSERT_FALSE(status->empty());
  EXPECT_EQ((*status)[0].agent_id, "main") << Json(*status).dump(2);
}

}  // namespace
}  // namespace qm
