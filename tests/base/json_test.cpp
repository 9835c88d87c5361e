// Parsing outside JSON text: nesting is limited before anything is built;
// the reader that notes repeated keys reads what the plain one reads.
// Listing the records an answer writes, with the types of their keys.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/args.h"
#include "base/json.h"

namespace qm {
namespace {

// Writes `open` depth times and then `close` depth times, so nested(2, "[", "]") is "[[]]". With
// {"a": as the opening the innermost key gets no value, so that text is not valid JSON and serves
// only where the depth is refused first.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ParseJson, refuses_nesting_beyond_the_limit_and_counts_no_bracket_inside_a_string) {
  // 256 is spelled out here while the cases below follow kMaxJsonDepth, so a changed limit means
  // looking at this text as well.
  const std::string too_deep = "JSON 嵌套超过 256 层";
  struct Case {
    std::string text;
    bool accepted;
  };
  // The first two rows pin the limit itself: a depth of exactly kMaxJsonDepth is read, one more is
  // not. The last text is a single object with a single string: the escaped quote does not end
  // that string, so the brackets before and after it are plain characters and the depth is 1.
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

TEST(ParseJson, noting_duplicate_keys_reads_what_the_plain_parser_reads) {
  // The number row holds both ends of the signed 64-bit range, the largest unsigned value and the
  // one after it, where a reader must change the kind of number it stores. The last row opens two
  // levels per repeat, an object and a list, so half the limit reaches the full limit.
  const std::string cases[] = {
      "0",
      "\"\"",
      "null",
      "[]",
      "{}",
      R"([[],{},[[]],{"a":{}},[{}]])",
      R"({"n":[-1,0,9223372036854775807,-9223372036854775808,18446744073709551615,1.5,-0.0,1e300,2E-3,1.0,18446744073709551616]})",
      R"({"s":["\u0000","\u00e9\u4e2d\ud83d\ude00","\"\\\/\b\f\n\r\t","é中😀"],"\u00e9":1,"é2":2})",
      R"({"b":[true,false,null],"o":{"z":1,"a":{"m":[1,[2,[3]]]}}})",
      " \n\t{ \"a\" : [ 1 , 2 ] } \r\n",
      nested(kMaxJsonDepth, "[", "]"),
      nested(kMaxJsonDepth / 2, "{\"a\":[", "]}"),
  };
  for (const auto& text : cases) {
    auto plain = parse_json(text);
    // The value is dereferenced below, so a text that fails to parse has to end the test here.
    ASSERT_TRUE(plain) << text << ": " << plain.error();
    auto noting = parse_json_noting_duplicate_keys(text);
    ASSERT_TRUE(noting) << text << ": " << noting.error();
    EXPECT_EQ(noting->value, *plain) << text;
    // Equal values may still differ in kind (1 and 1.0 compare equal).
    EXPECT_EQ(to_json_text(noting->value), to_json_text(*plain)) << text;
    // In the nested row every object has the key "a", but none has it twice, so nothing may be
    // noted.
    EXPECT_TRUE(noting->duplicate_keys.empty()) << text;
  }
  // 1e400 is beyond the range of a double. It fails the whole text instead of being read as
  // infinity, so the three good numbers before it are not returned either.
  auto numbers = parse_json_noting_duplicate_keys(R"([-1,18446744073709551615,1.0,1e400])");
  ASSERT_FALSE(numbers);
  numbers =
      parse_json_noting_duplicate_keys(R"([-1,18446744073709551615,1.0,18446744073709551616])");
  ASSERT_TRUE(numbers) << numbers.error();
  // is_number_integer() is also true for unsigned values, so the second check is what proves that
  // -1 was stored as signed. 18446744073709551615 is 2^64 - 1 and still fits unsigned; one more
  // does not and becomes a float.
  EXPECT_TRUE(numbers->value[0].is_number_integer() && !numbers->value[0].is_number_unsigned());
  EXPECT_TRUE(numbers->value[1].is_number_unsigned());
  EXPECT_TRUE(numbers->value[2].is_number_float());
  EXPECT_TRUE(numbers->value[3].is_number_float());
}

TEST(ParseJson, noting_duplicate_keys_fails_with_the_plain_parsers_text) {
  // These fail at different stages: no value at all, broken structure, a lone surrogate, a raw
  // control character, a number out of range, and too much depth. One row repeats a key before it
  // breaks off, and that repeat must not alter the message.
  const std::string cases[] = {
      "",
      "   ",
      R"({"a":)",
      R"({"a":1,})",
      R"({"a":1} x)",
      R"([1,2)",
      R"({"a" 1})",
      R"(["\ud800"])",
      "[\"\x01\"]",
      R"([1e400])",
      R"({"a":1,"a":2,)",
      nested(kMaxJsonDepth + 1, "[", "]"),
      std::string(100'000, '{'),
  };
  for (const auto& text : cases) {
    auto plain = parse_json(text);
    ASSERT_FALSE(plain) << text;
    auto noting = parse_json_noting_duplicate_keys(text);
    ASSERT_FALSE(noting) << text;
    EXPECT_EQ(noting.error(), plain.error()) << text.substr(0, 40);
  }
  // The position counts from 1 and starts again after the line break: in "  [1,}" the two spaces,
  // the bracket, the 1 and the comma take columns 1 to 5, so the brace is at 6.
  EXPECT_EQ(parse_json_noting_duplicate_keys("{\"a\":\n  [1,}").error(),
            "parse error at line 2, column 6: syntax error while parsing value - unexpected '}'; "
            "expected '[', '{', or a literal");
}

// A later value replaces the earlier one and is not merged with it: {"x":1,"y":[1]} followed by
// {"y":2} leaves no x.
TEST(ParseJson, the_last_of_two_equal_keys_wins_whole_and_each_repeat_is_noted) {
  struct Case {
    std::string text;
    std::string value;
    DuplicateKeys duplicates;
  };
  // Each duplicate is the JSON Pointer of the object that holds the key, then the key. Three equal
  // keys give two notes, as the first is no repeat. A repeat is noted before those inside its own
  // value. In a pointer "~" is written ~0 and "/" is ~1, and an empty key adds only a slash, so
  // the object under "~/" and then "" is "/~0~1/".
  const Case cases[] = {
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})", {{"", "a"}, {"", "a"}}},
      {R"({"a":{"x":1,"y":[1]},"a":{"y":2}})", R"({"a":{"y":2}})", {{"", "a"}}},
      {R"({"a":[1,{"b":0}],"a":{}})", R"({"a":{}})", {{"", "a"}}},
      {R"({"a":{},"a":[1,{"b":0,"b":1}]})", R"({"a":[1,{"b":1}]})", {{"", "a"}, {"/a/1", "b"}}},
      // Keys are compared after their escapes are read.
      {R"({"a":1,"\u0061":2})", R"({"a":2})", {{"", "a"}}},
      {R"([[],[{"k":1,"k":{"deep":[1,{"k":0,"k":1}]}}]])",
       R"([[],[{"k":{"deep":[1,{"k":1}]}}]])",
       {{"/1/0", "k"}, {"/1/0/k/deep/1", "k"}}},
      {R"({"~/":{"":{"x":1,"x":2}},"":{"x":1,"x":2}})",
       R"({"":{"x":2},"~/":{"":{"x":2}}})",
       {{"/~0~1/", "x"}, {"/", "x"}}},
      // Equal keys in different objects are not repeats.
      {R"([{"a":1},{"a":2},{"b":{"a":3}}])", R"([{"a":1},{"a":2},{"b":{"a":3}}])", {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_noting_duplicate_keys(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(to_json_text(parsed->value), c.value) << c.text;
    EXPECT_EQ(parsed->duplicate_keys, c.duplicates) << c.text;
  }
}

// Folder reaches this record twice, through a list and through a map, which is what tests that it
// is listed once.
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
  // Only Folder is named; the optional and the list around it are unwrapped, and the other two
  // records are found through its members.
  collect_records<std::optional<std::vector<Folder>>>(records);
  EXPECT_EQ(records, (RecordKeys{
                         {"FileEntry", {{"path", "text"}, {"size_bytes", "nullable number"}}},
                         {"Folder",
                          {{"label", "text"},
                           {"files", "list of record FileEntry"},
                           {"owner", "nullable record Owner"},
                           {"by_id", "map of record FileEntry"}}},
                         {"Owner", {{"name", "text"}}},
                     }));
  // The same collection goes through all three calls, so a record added by any of them would show
  // at the end.
  RecordKeys none;
  collect_records<std::vector<std::string>>(none);
  collect_records<Json>(none);
  collect_records<void>(none);
  EXPECT_TRUE(none.empty());
}

TEST(AnswerRecords, value_types_are_named_from_the_cpp_type) {
  EXPECT_EQ(value_type_name<std::string>(), "text");
  EXPECT_EQ(value_type_name<std::string_view>(), "text");
  EXPECT_EQ(value_type_name<std::uint64_t>(), "number");
  EXPECT_EQ(value_type_name<double>(), "number");
  EXPECT_EQ(value_type_name<bool>(), "bool");
  EXPECT_EQ(value_type_name<void>(), "null");
  EXPECT_EQ(value_type_name<Json>(), "json");
  // Wrappers are named from the outside inwards, one word or phrase for each layer. A map names
  // its value type only.
  EXPECT_EQ(value_type_name<std::optional<std::vector<std::optional<std::int32_t>>>>(),
            "nullable list of nullable number");
  // The extra parentheses keep the comma between the map's template arguments from splitting the
  // macro's arguments.
  EXPECT_EQ((value_type_name<std::map<std::string, std::vector<Owner>>>()),
            "map of list of record Owner");
}

}  // namespace
}  // namespace qm
