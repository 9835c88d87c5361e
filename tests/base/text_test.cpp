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

}  // namespace
}  // namespace qm
