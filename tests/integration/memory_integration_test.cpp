// The memory commands against the real OpenClaw of setup-openclaw.sh, with a
// gateway the manager started (the release's shared one): the status answers one entry per agent
// whichever release runs (2026.9 fails the deep status without an embedding
// key, 2026.5 may wait on one).
#include <gtest/gtest.h>

#include "commands/memory/memory_cli.h"
#include "support/real_openclaw.h"
#include "support/shared_real_gateway.h"

namespace qm {
namespace {

namespace memory = commands::memory;

using RealMemory = test::SharedRealGateway;

TEST_F(RealMemory, the_status_answers_one_entry_per_agent_with_the_gateway_running) {
  auto status = test::unhurried([] { return memory::get_memory_status({}); });
  ASSERT_TRUE(status.has_value()) << status.error();
  // What the page receives is the list OpenClaw printed.
  ASSERT_TRUE(Json(*status).is_array()) << Json(*status).dump(2);
  ASSERT_FALSE(status->empty());
  EXPECT_EQ((*status)[0].agent_id, "main") << Json(*status).dump(2);
}

}  // namespace
}  // namespace qm
