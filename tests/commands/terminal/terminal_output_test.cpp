#include "commands/terminal/terminal_output.h"

#include <gtest/gtest.h>

#include "support/recording_window.h"

namespace qm::commands::terminal {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TerminalOutput, each_maximal_ill_formed_part_becomes_one_replacement) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"ok \xE4\xBD\xA0", "ok \xE4\xBD\xA0"},
      // "你" cut after its second byte: the first block's end, the next block's start.
      {"a\xE4\xBD", "a" + kFffd},
      {"\xA0z", kFffd + "z"},
      // Cut after its first byte: one for the lead, one per continuation byte.
      {"\xE4", kFffd},
      {"\xBD\xA0", kFffd + kFffd},
      // Overlong and surrogate forms are not maximal subparts past their lead.
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + kFffd},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_terminal_block(bytes), text);
}

TEST(TerminalOutput, buffer_keeps_the_last_bytes_cut_forward_to_a_whole_character) {
  OutputBuffer buffer(8);
  std::string all;
  // Enough appends that the dropped front is moved out several times.
  for (int i = 0; i < 50; ++i) {
    std::string block =
        i % 3 == 0 ? "\xE4\xBD\xA0" : std::string(1, static_cast<char>('a' + i % 26));
    buffer.append(block);
    all += block;
    auto kept = buffer.snapshot();
    ASSERT_LE(kept.size(), 8u);
    ASSERT_EQ(all.substr(all.size() - kept.size()), kept);
    // Short of 8 bytes only when the cut fell inside a character.
    ASSERT_GT(kept.size() + 3, std::min<std::size_t>(all.size(), 8));
    ASSERT_NE(static_cast<unsigned char>(kept.front()) & 0xC0, 0x80);
  }
}

TEST(TerminalOutput, batches_flush_at_twelve_chunks_or_32_kib_and_precede_the_exit) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::size_t> batch_sizes;  // chunks per terminal:data event
  } cases[] = {
      {std::vector<std::string>(13, "x"), {12, 1}},
      {std::vector<std::string>(9, std::string(4096, 'y')), {8, 1}},
      {{std::string(40000, 'z'), "tail"}, {1, 1}},
  };
  for (const auto& [blocks, batch_sizes] : cases) {
    test::ScopedRecordingWindow window;
    OutputChannel channel;
    for (const auto& block : blocks) channel.send({.text = block});
    channel.send({.exit = true, .exit_code = 7});
    // A long quiet limit: every flush here comes from the counts or the exit.
    run_output_events(channel, "s", {.quiet = std::chrono::minutes(1)});
    auto events = window->events();
    ASSERT_EQ(events.size(), batch_sizes.size() + 1);
    for (std::size_t i = 0; i < batch_sizes.size(); ++i) {
      EXPECT_EQ(events[i].name, "terminal:data");
      const auto& payload = events[i].payload;
      if (batch_sizes[i] == 1) {
        EXPECT_TRUE(payload["data"].is_string() && payload["chunks"].is_null());
      } else {
        EXPECT_TRUE(payload["data"].is_null());
        EXPECT_EQ(payload["chunks"].size(), batch_sizes[i]);
      }
    }
    EXPECT_EQ(events.back().name, "terminal:exit");
    EXPECT_EQ(events.back().payload, (Json{{"session_id", "s"}, {"exit_code", 7}}));
  }
}

TEST(TerminalOutput, a_hidden_window_gets_no_events) {
  test::ScopedRecordingWindow window;
  window->set_visible(false);
  OutputChannel channel;
  channel.send({.text = "prompt"});
  channel.send({.exit = true});
  run_output_events(channel, "s");
  EXPECT_TRUE(window->events().empty());
}

}  // namespace
}  // namespace qm::commands::terminal
