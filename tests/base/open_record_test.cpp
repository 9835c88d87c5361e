// Open records pass another program's object on as it came, whatever it holds
// of the typed members, and are listed for the front end by those members.
#include "base/open_record.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

struct Inner {
  std::optional<std::int64_t> at_ms;
  // Holds what the typed members do not take, such as {"q":2} in the list read below. It starts as
  // an object because a default Json is null.
  Json unmodelled = Json::object();
};
// The key in the JSON is the camel case form of the member: at_ms is read from and written to
// "atMs".
QM_OPEN_RECORD(Inner, at_ms)

struct Outer {
  std::optional<std::string> name;
  std::optional<double> score;
  std::optional<Inner> inner;
  std::optional<std::vector<Inner>> inners;
  Json unmodelled = Json::object();
};
QM_OPEN_RECORD(Outer, name, score, inner, inners)

TEST(OpenRecord, an_object_is_written_back_as_it_came_and_typed_where_it_can_be) {
  struct Case {
    const char* name;
    const char* printed;
    std::optional<std::string> name_read;
    std::optional<std::int64_t> at_ms_read;
  };
  // A value of the wrong type leaves its typed member empty but must still be written:
  // "atMs":"soon" reads as no at_ms and comes back as "soon". -9007199254740993 lies just beyond
  // the whole numbers a double holds exactly, so a detour through double would change its last
  // digit.
  const Case cases[] = {
      {"typed members and others, nested", R"({"b":1,"inner":{"atMs":5,"z":[null]},"name":"n"})",
       "n", 5},
      {"null stays null", R"({"inner":{"atMs":null},"name":null,"nextOffset":null})", {}, {}},
      {"a member of another type stays as it came",
       R"({"inner":{"atMs":"soon"},"name":7})",
       {},
       {}},
      {"a list with an element that is no object stays as it came",
       R"({"inners":[{"atMs":1},"x"],"name":"n"})",
       "n",
       {}},
      {"an empty object", "{}", {}, {}},
      {"large and negative numbers",
       R"({"inner":{"atMs":-9007199254740993,"f":1.5e-7}})",
       {},
       -9007199254740993},
      // As JavaScript prints them, a whole number without a fraction.
      {"scores", R"({"inners":[{"atMs":0}],"score":1})", {}, {}},
      {"scores", R"({"score":0.6633354487134738})", {}, {}},
      {"scores", R"({"score":-2e-7})", {}, {}},
  };
  for (const auto& c : cases) {
    auto printed = Json::parse(c.printed);
    auto record = read_open_record<Outer>(printed);
    // Both sides are printed by answer_text, so the spacing and key order of the literal do not
    // matter. The score 1 is held as a double and must still print like the parsed whole number.
    EXPECT_EQ(answer_text(record), answer_text(printed)) << c.name;
    EXPECT_EQ(record.name, c.name_read) << c.name;
    // Looks only at `inner`; an atMs inside `inners` does not count, so the row with atMs 0
    // expects nothing.
    EXPECT_EQ(record.inner ? record.inner->at_ms : std::nullopt, c.at_ms_read) << c.name;
  }
  // The second element has no atMs and is still a valid Inner, with its only member kept aside.
  auto listed = read_open_record<Outer>(Json::parse(R"({"inners":[{"atMs":1},{"q":2}]})"));
  ASSERT_TRUE(listed.inners.has_value());
  EXPECT_EQ(listed.inners->at(0).at_ms, 1);
  EXPECT_EQ(listed.inners->at(1).unmodelled, (Json{{"q", 2}}));
  // Anything but an object is read as the record without members.
  EXPECT_EQ(answer_text(read_open_record<Outer>(Json::parse("[1]"))), "{}");
}

// `unmodelled` must not appear as a key. Inner is used by two members and is listed once, under
// the camel case key.
TEST(OpenRecord, the_listing_names_the_typed_members_nested_ones_included) {
  RecordKeys records;
  collect_records<std::vector<Outer>>(records);
  EXPECT_EQ(records, (RecordKeys{{"Outer",
                                  {{"name", "nullable text"},
                                   {"score", "nullable number"},
                                   {"inner", "nullable open record Inner"},
                                   {"inners", "nullable list of open record Inner"}}},
                                 {"Inner", {{"atMs", "nullable number"}}}}));
  EXPECT_EQ(value_type_name<Outer>(), "open record Outer");
}

}  // namespace
}  // namespace qm
