// The manager's own version, as the page and the log see it.
#include <gtest/gtest.h>

#include "base/identity.h"
#include "commands/service/client_version.h"
#include "support/log_capture.h"

namespace qm::commands::service {
namespace {

TEST(ClientVersion, answers_the_build_version_and_logs_it) {
  testing::LogCapture log(log::kProcess);
  EXPECT_EQ(get_client_version(), std::string(identity::kVersion));
  EXPECT_EQ(log.count(std::string("[进程检查] 客户端版本: ") + std::string(identity::kVersion)), 1);
}

}  // namespace
}  // namespace qm::commands::service
