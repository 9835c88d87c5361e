// Parsing outside JSON text: nesting is limited before anything is built.
// Listing the records an answer writes.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

namespace qm {
namespace {

std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ParseJson, refuses_nesting_beyond_the_limit_and_counts_no_bracket_inside_a_string) {
  const std::string too_deep = "JSON 嵌套超过 256 层";
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {nested(kMaxJsonDepth, "[", "]"), true},
      {nested(kMaxJsonDepth + 1, "[", "]"), false},
      {nested(100'000, "[", "]"), false},
      {nested(100'000, "{\"a\":", "}"), false},
      // An unbalanced text is still refused for its depth, not parsed.
      {std::string(100'000, '['), false},
      {R"({"a":")" + std::string(100'000, '[') + R"(\"[{"})", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.text.substr(0, 40);
    if (!c.accepted) {
      EXPECT_EQ(parsed.error(), too_deep);
    }
  }
}

TEST(ParseJson, a_syntax_error_is_the_parsers_message_without_the_library_tag) {
  auto parsed = parse_json("{\"a\":");
  ASSERT_FALSE(parsed);
  EXPECT_FALSE(parsed.error().starts_with("[json.exception")) << parsed.error();
  EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
}

struct FileEntry {
  std::string path;
  std::optional<std::uint64_t> size_bytes;
};
QM_RECORD(FileEntry, path, size_bytes)

struct Owner {
  std::string name;
};
QM_RECORD(Owner, name)

struct Folder {
  std::string label;
  std::vector<FileEntry> files;
  std::optional<Owner> owner;
  std::map<std::string, FileEntry> by_id;
};
QM_RECORD(Folder, label, files, owner, by_id)

TEST(AnswerRecords, an_answer_lists_itself_and_every_record_inside_it_once_with_its_written_keys) {
  RecordKeys records;
  collect_answer_records<std::optional<std::vector<Folder>>>(records);
  EXPECT_EQ(records, (RecordKeys{
                         {"FileEntry", {"path", "size_bytes"}},
                         {"Folder", {"label", "files", "owner", "by_id"}},
                         {"Owner", {"name"}},
                     }));
  RecordKeys none;
  collect_answer_records<std::vector<std::string>>(none);
  collect_answer_records<Json>(none);
  collect_answer_records<void>(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qm
