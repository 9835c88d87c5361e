// UTF-8 checking: the eight-bytes-at-a-time pass over ASCII must judge every
// sequence as the byte-by-byte check does, wherever it falls in the text.
#include "base/text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Text, utf8_is_judged_alike_at_every_offset_from_the_ascii_runs) {
  struct Case {
    std::string_view sequence;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3\xA9", true},          {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},  {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},     {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\x80", false},
      {"\xE4\xB8", false},         {"\xFF", false},
      {"\xF0\x9F\x98", false},
  };
  for (const auto& [sequence, valid] : cases) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 9}) {
        std::string text =
            std::string(before, 'a') + std::string(sequence) + std::string(after, 'b');
        EXPECT_EQ(is_valid_utf8(text), valid) << before << " " << after;
        EXPECT_EQ(is_valid_utf8(utf8_lossy(text)), true);
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(64, 'x')));
}

// A clipped text keeps whole characters at both ends and names exactly the
// bytes it does not show, those dropped earlier from its middle included.
TEST(Text, a_clipped_text_keeps_its_ends_and_names_what_it_leaves_out) {
  const std::string chinese = "错";  // three bytes
  struct Case {
    std::string text;
    std::size_t limit;
    std::string clipped;
  };
  const Case cases[] = {
      {"short", 5, "short"},
      {"abcdef", 4, "ab" + left_out_marker(2) + "ef"},
      {"abcdefg", 5, "ab" + left_out_marker(2) + "efg"},
      // A cut inside a character moves outwards to its edges.
      {chinese + chinese + chinese, 4, left_out_marker(9)},
      {chinese + chinese + chinese, 8, chinese + left_out_marker(3) + chinese},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clipped_text(c.text, c.limit), c.clipped) << c.text;
  EXPECT_EQ(left_out_marker(1234), "\n…（中间省略 1234 字节）…\n");

  // 1,000 bytes dropped earlier, their marker in the middle: the new marker
  // stands for them and for every byte cut now.
  auto text = std::string(100, 'a') + left_out_marker(1000) + std::string(100, 'b');
  EXPECT_EQ(clipped_text(text, 20, 1000),
            std::string(10, 'a') + left_out_marker(1000 + 180) + std::string(10, 'b'));
}

}  // namespace
}  // namespace qm
