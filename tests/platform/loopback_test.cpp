#include "platform/loopback.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/reserved_port.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

TEST(Loopback, accepts_only_where_something_listens) {
  test::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  EXPECT_TRUE(loopback_accepts(listener.port(), 500ms));
  EXPECT_FALSE(loopback_accepts(test::ReservedPort().port(), 500ms));
  EXPECT_FALSE(loopback_accepts(0, 500ms));
}

TEST(Loopback, exchange_answers_the_first_bytes_of_the_reply) {
  test::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  listener.serve("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  auto reply = loopback_exchange(listener.port(), "GET / HTTP/1.1\r\n\r\n", 1s, 1s, 8);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "HTTP/1.1");
  EXPECT_FALSE(loopback_exchange(test::ReservedPort().port(), "x", 500ms, 500ms, 8).has_value());
}

}  // namespace
}  // namespace qm::platform
