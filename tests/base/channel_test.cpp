/*
 * Checks a bounded queue between threads: items go in through send and come out through receive,
 * which tells an item, a quiet timeout and a closed channel apart. A full channel blocks its
 * sender, so those tests send from a second thread and free it by receiving or closing. The
 * capacity counts items unless a weight function is given; then it limits the sum of the weights,
 * which held() reports.
 */
#include "base/channel.h"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

using std::chrono::milliseconds;
using Lines = Channel<std::string>;

TEST(Channel, closed_channel_is_drained_before_it_reports_closed_and_refuses_later_items) {
  Lines lines(8);
  std::string line;
  EXPECT_EQ(lines.receive(line, milliseconds(1)), Lines::Received::kQuiet);
  EXPECT_TRUE(lines.send("one"));
  EXPECT_TRUE(lines.send("two"));
  lines.close();
  EXPECT_FALSE(lines.send("after"));
  std::vector<std::string> received;
  // Whatever is not an item ends this loop, so the extra receive after it is needed to show that
  // the channel reports closed.
  while (lines.receive(line, std::chrono::minutes(1)) == Lines::Received::kItem)
    received.push_back(line);
  EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(lines.receive(line, std::chrono::minutes(1)), Lines::Received::kClosed);
}

TEST(Channel, full_channel_holds_the_sender_until_the_receiver_makes_room_or_it_closes) {
  Lines lines(1);
  ASSERT_TRUE(lines.send("first"));
  // std::launch::async forces a separate thread; a deferred call would run inside get(), and
  // wait_for would answer deferred instead of timeout.
  auto second = std::async(std::launch::async, [&] { return lines.send("second"); });
  EXPECT_EQ(second.wait_for(milliseconds(20)), std::future_status::timeout);
  std::string line;
  ASSERT_EQ(lines.receive(line, std::chrono::minutes(1)), Lines::Received::kItem);
  EXPECT_EQ(line, "first");
  EXPECT_TRUE(second.get());
  ASSERT_EQ(lines.receive(line, std::chrono::minutes(1)), Lines::Received::kItem);
  EXPECT_EQ(line, "second");

  // A sender still waiting when the channel closes gives up.
  ASSERT_TRUE(lines.send("third"));
  auto fourth = std::async(std::launch::async, [&] { return lines.send("fourth"); });
  lines.close();
  // The answer is false whether the thread was already waiting or reaches send after close(), so
  // the result does not depend on timing.
  EXPECT_FALSE(fourth.get());
}

TEST(Channel, weighed_channel_holds_the_sender_by_weight_and_takes_any_item_when_empty) {
  Lines bytes(8, [](const std::string& text) { return text.size(); });
  ASSERT_TRUE(bytes.send("12345"));
  EXPECT_EQ(bytes.held(), 5u);
  // 5 bytes are held and 4 more would make 9, over the capacity of 8, so this send waits until the
  // first text is taken.
  auto more = std::async(std::launch::async, [&] { return bytes.send("6789"); });
  EXPECT_EQ(more.wait_for(milliseconds(20)), std::future_status::timeout);
  std::string text;
  ASSERT_EQ(bytes.receive(text, std::chrono::minutes(1)), Lines::Received::kItem);
  EXPECT_TRUE(more.get());
  EXPECT_EQ(bytes.held(), 4u);
  ASSERT_EQ(bytes.receive(text, std::chrono::minutes(1)), Lines::Received::kItem);
  // Heavier than the whole capacity, it still passes an empty channel.
  EXPECT_TRUE(bytes.send(std::string(20, 'x')));
  EXPECT_EQ(bytes.held(), 20u);
}

}  // namespace
}  // namespace qm
