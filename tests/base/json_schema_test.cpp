// The check of a document against a draft-07 JSON schema as zod writes it:
// each keyword on a small schema, in zod's words; the leniency where it
// cannot decide; the bound on depth; and the slim schema, which checks alike.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_schema.h"

namespace qm {
namespace {

// One row of a table: a schema and a document as JSON text, and the issues expected from checking
// one against the other. An empty list means that the document passes. The two texts are plain
// pointers, so what they point to has to outlive the call that checks the row.
struct Case {
  const char* what;
  const char* schema;
  const char* document;
  std::vector<SchemaIssue> expected;
};

// Makes a failed comparison readable, one line per issue with its path and message, and "(none)"
// in place of an empty text.
std::string shown(const std::vector<SchemaIssue>& issues) {
  std::string text;
  for (const auto& issue : issues) text += fmt::format("  {}: {}\n", issue.path, issue.message);
  return text.empty() ? "  (none)\n" : text;
}

// The lists are compared as a whole, so the order of the issues counts as well as their paths and
// words. The row's description and the issues found are printed on a mismatch.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto issues = schema_issues(Json::parse(c.schema), Json::parse(c.document));
    EXPECT_EQ(issues, c.expected) << c.what << "\n" << shown(issues);
  }
}

TEST(SchemaCheck, each_keyword_refuses_what_the_release_refuses_in_its_words) {
  // A closed object with a closed object inside and no required keys, so one wrong value gives one
  // issue without others about absent keys.
  const char* strict_object =
      R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"},)"
      R"("b":{"type":"object","additionalProperties":false,"properties":{"c":{"type":"integer"}}}}})";
  // Some rows fix finer rules. An integer is checked in two steps: "2" fails as not a number, 1.5
  // as not an int, and 2.0 passes. Issues of inner values come before the unknown keys of the
  // object around them, so "b" stands before "<root>". 0.3 divided by 0.1 is not exactly 3 in
  // doubles, so multipleOf needs some tolerance. Length counts UTF-16 units: the emoji is 2 and
  // exceeds a maxLength of 1, while "é" is 1.
  expect_cases({
      {"a valid document", strict_object, R"({"a":"x","b":{"c":2}})", {}},
      {"a text given a number",
       strict_object,
       R"({"a":1})",
       {{"a", "Invalid input: expected string, received number"}}},
      {"an object given a list",
       strict_object,
       R"({"b":[]})",
       {{"b", "Invalid input: expected object, received array"}}},
      {"the top level given null",
       strict_object,
       "null",
       {{"<root>", "Invalid input: expected object, received null"}}},
      {"a whole number given a fraction",
       strict_object,
       R"({"b":{"c":1.5}})",
       {{"b.c", "Invalid input: expected int, received number"}}},
      {"a whole number given a text",
       strict_object,
       R"({"b":{"c":"2"}})",
       {{"b.c", "Invalid input: expected number, received string"}}},
      {"a whole number written with a point", strict_object, R"({"b":{"c":2.0}})", {}},
      {"unknown keys, reported at their object",
       strict_object,
       R"({"x":1,"b":{"y":1,"z":2}})",
       {{"b", R"(Unrecognized keys: "y", "z")"}, {"<root>", R"(Unrecognized key: "x")"}}},
      {"a map's values",
       R"({"type":"object","additionalProperties":{"type":"boolean"}})",
       R"({"on":true,"off":"no"})",
       {{"off", "Invalid input: expected boolean, received string"}}},
      {"a list's items by index",
       R"({"type":"array","items":{"type":"object","properties":{"id":{"type":"string"}}}})",
       R"([{"id":"a"},{"id":5}])",
       {{"1.id", "Invalid input: expected string, received number"}}},
      {"a missing key",
       R"({"type":"object","properties":{"id":{"type":"string"},"n":{}},"required":["id","n"]})",
       R"({})",
       {{"id", "Invalid input: expected string, received undefined"}, {"n", "Invalid input"}}},
      {"a required key with a default may be left out",
       R"({"type":"object","properties":{"mode":{"type":"string","default":"on"}},"required":["mode"]})",
       R"({})",
       {}},
      {"an enumeration",
       R"({"enum":["minimal","coding"]})",
       R"("full")",
       {{"<root>", R"(Invalid input (allowed: "minimal", "coding"))"}}},
      {"a constant",
       R"({"const":"explicit"})",
       R"("loose")",
       {{"<root>", R"(Invalid input: expected "explicit")"}}},
      {"a number equal to a constant written otherwise", R"({"const":2})", "2.0", {}},
      {"a type list", R"({"type":["string","null"]})", "3", {{"<root>", "Invalid input"}}},
      {"a type list that fits", R"({"type":["string","null"]})", "null", {}},
      {"the bounds of a number",
       R"({"type":"number","minimum":1,"maximum":65535})",
       "70000",
       {{"<root>", "Too big: expected number to be <=65535"}}},
      {"an exclusive lower bound",
       R"({"type":"integer","exclusiveMinimum":0})",
       "0",
       {{"<root>", "Too small: expected number to be >0"}}},
      {"a draft-04 exclusive bound",
       R"({"minimum":0,"exclusiveMinimum":true})",
       "0",
       {{"<root>", "Too small: expected number to be >0"}}},
      {"a multiple of a decimal step", R"({"multipleOf":0.1})", "0.3", {}},
      {"not a multiple",
       R"({"multipleOf":5})",
       "7",
       {{"<root>", "Invalid number: must be a multiple of 5"}}},
      {"a text too short",
       R"({"type":"string","minLength":1})",
       R"("")",
       {{"<root>", "Too small: expected string to have >=1 characters"}}},
      {"length counted as JavaScript counts it",
       R"({"type":"string","maxLength":1})",
       R"("😀")",
       {{"<root>", "Too big: expected string to have <=1 characters"}}},
      {"one accented letter is one character", R"({"type":"string","maxLength":1})", R"("é")", {}},
      {"a pattern",
       R"({"type":"string","pattern":"^[a-z][a-z0-9_-]{0,63}$"})",
       R"("9lives")",
       {{"<root>", "Invalid string: must match pattern /^[a-z][a-z0-9_-]{0,63}$/"}}},
      {"a pattern searched, not anchored", R"({"pattern":"\\S"})", R"("  x ")", {}},
      {"list bounds",
       R"({"type":"array","minItems":1})",
       "[]",
       {{"<root>", "Too small: expected array to have >=1 items"}}},
      {"a tuple with no room for more",
       R"({"type":"array","items":[{"type":"number"},{"type":"number"}],"additionalItems":false})",
       "[1,2,3]",
       {{"<root>", "Too big: expected array to have <=2 items"}}},
      {"unique items",
       R"({"uniqueItems":true})",
       R"(["a","b","a"])",
       {{"<root>", "Invalid input: expected unique items"}}},
      {"key names",
       R"({"type":"object","propertyNames":{"pattern":"^[a-z]+$"},"additionalProperties":{}})",
       R"({"ok":1,"no-no":2})",
       {{"no-no", "Invalid key in record"}}},
      {"patterned keys",
       R"({"type":"object","patternProperties":{"^x-":{"type":"number"}},"additionalProperties":false})",
       R"({"x-a":1,"x-b":"2","y":3})",
       {{"x-b", "Invalid input: expected number, received string"},
        {"<root>", R"(Unrecognized key: "y")"}}},
      {"key counts",
       R"({"type":"object","maxProperties":1})",
       R"({"a":1,"b":2})",
       {{"<root>", "Too big: expected object to have <=1 keys"}}},
      {"null",
       R"({"type":"null"})",
       "false",
       {{"<root>", "Invalid input: expected null, received boolean"}}},
  });
}

TEST(SchemaCheck, combinations_and_references_follow_zod_and_draft_07) {
  // The token is either a text or a closed object with a fixed source and an id, so it can fail in
  // both branches for different reasons.
  const char* secret =
      R"({"type":"object","properties":{"token":{"anyOf":[{"type":"string"},)"
      R"({"type":"object","additionalProperties":false,"required":["source","id"],)"
      R"("properties":{"source":{"const":"env"},"id":{"type":"string"}}}]}}})";
  // Of the three references one resolves, one names a definition that is absent and one points to
  // another document.
  const char* with_definitions =
      R"({"type":"object","properties":{"a":{"$ref":"#/definitions/port"},)"
      R"("b":{"$ref":"#/definitions/missing"},"c":{"$ref":"https://example.com/s.json"}},)"
      R"("definitions":{"port":{"type":"integer","maximum":10}}})";
  // A plug-in's schema carries its own definitions, which its references name
  // from its own top, not from the whole document's.
  const char* nested_resource =
      R"({"type":"object","properties":{"plugin":{"type":"object","$defs":{"id":{"type":"string"}},)"
      R"("properties":{"items":{"type":"array","items":{"$ref":"#/$defs/id"}}}}}})";
  // A failed union gives a single "Invalid input" at its own place, without the issues of its
  // branches. oneOf is read as a union too: "both" fits both branches and still passes, though a
  // strict reading would want exactly one match. In an intersection a key is unknown only if no
  // part knows it: {"a":1,"b":2} passes although each closed part lacks one of the two keys.
  expect_cases({
      {"a union's text branch", secret, R"({"token":"abc"})", {}},
      {"a union's object branch", secret, R"({"token":{"source":"env","id":"X"}})", {}},
      {"a value no branch takes", secret, R"({"token":12345})", {{"token", "Invalid input"}}},
      {"an object branch with an unknown key",
       secret,
       R"({"token":{"source":"env","id":"X","extra":1}})",
       {{"token", "Invalid input"}}},
      {"one of two overlapping branches",
       R"({"oneOf":[{"type":"string"},{"minLength":1}]})",
       R"("both")",
       {}},
      {"keys of an intersection split over its parts",
       R"({"allOf":[{"type":"object","properties":{"a":{}},"additionalProperties":false},)"
       R"({"type":"object","properties":{"b":{}},"additionalProperties":false}]})",
       R"({"a":1,"b":2})",
       {}},
      {"a key no part of the intersection knows",
       R"({"allOf":[{"type":"object","properties":{"a":{}},"additionalProperties":false}]})",
       R"({"a":1,"c":3})",
       {{"<root>", R"(Unrecognized key: "c")"}}},
      {"every part of an intersection",
       R"({"allOf":[{"type":"string","pattern":"^#"},{"type":"string","maxLength":3}]})",
       R"("#abcd")",
       {{"<root>", "Too big: expected string to have <=3 characters"}}},
      {"a reference",
       with_definitions,
       R"({"a":11})",
       {{"a", "Too big: expected number to be <=10"}}},
      {"a reference inside a nested schema",
       nested_resource,
       R"({"plugin":{"items":["a",2]}})",
       {{"plugin.items.1", "Invalid input: expected string, received number"}}},
      {"a negation", R"({"not":{"const":"x"}})", R"("x")", {{"<root>", "Invalid input"}}},
      {"a condition that holds",
       R"({"type":"object","if":{"required":["vault"]},"then":{"required":["items"]}})",
       R"({"vault":"v"})",
       {{"items", "Invalid input"}}},
      {"a condition that does not hold",
       R"({"type":"object","if":{"required":["vault"]},"then":{"required":["items"]},)"
       R"("else":{"maxProperties":0}})",
       R"({"other":1})",
       {{"<root>", "Too big: expected object to have <=0 keys"}}},
  });
}

TEST(SchemaCheck, what_it_cannot_decide_passes) {
  // Undecided has to be a state of its own and not count as a match. If the unchecked format
  // counted as fitting, the negation around it would refuse "a@b"; if the unreadable pattern
  // counted as holding, its "then" would refuse "abc" for being longer than 0. "Work-Bot" fails
  // its pattern by letter case alone, which a lost flag could explain, so it passes. The long text
  // is held by a temporary string that lives until this call ends, so the list must not be moved
  // into a variable first.
  expect_cases({
      {"an unknown keyword",
       R"({"type":"string","x-openclaw-secret":true,"contentEncoding":"x"})",
       R"("a")",
       {}},
      {"an unknown type name", R"({"type":"bigint"})", R"("a")", {}},
      {"a format", R"({"type":"string","format":"uri"})", R"("not a uri")", {}},
      {"a reference that cannot be resolved", R"({"$ref":"#/definitions/missing"})", "1", {}},
      {"a reference to another document", R"({"$ref":"other.json#/a"})", "1", {}},
      {"a reference to itself, without end", R"({"$ref":"#"})", "1", {}},
      {"a Unicode property class, which JavaScript reads as letters",
       R"({"pattern":"^(?!\\s)[^\\p{Cs}]{1,8}$"})",
       R"("spots")",
       {}},
      {"a back-reference, which RE2 does not run", R"({"pattern":"^(a)\\1$"})", R"("ab")", {}},
      {"a letter escape that RE2 reads as a control character",
       R"({"pattern":"^\\a$"})",
       R"("a")",
       {}},
      {"a look-behind", R"({"pattern":"(?<=a)b"})", R"("c")", {}},
      {"a text outside ASCII", R"({"pattern":"^[a-z ]+$"})", R"("café")", {}},
      {"a long text",
       R"({"pattern":"^a+$"})",
       fmt::format(R"("{}b")", std::string(5000, 'a')).c_str(),
       {}},
      {"a pattern whose flags the schema lost",
       R"({"pattern":"^[a-z0-9][a-z0-9_-]{0,63}$"})",
       R"("Work-Bot")",
       {}},
      {"a negation over what could not be decided",
       R"({"not":{"format":"email"}})",
       R"("a@b")",
       {}},
      {"a condition that could not be decided",
       R"({"if":{"pattern":"\\p{L}"},"then":{"maxLength":0}})",
       R"("abc")",
       {}},
  });
}

// Patterns come from a cache file anything may have been put in: a pattern
// that would overflow the stack or backtrack for minutes is decided at once,
// as JavaScript decides it, or left undecided.
TEST(SchemaCheck, hostile_patterns_are_decided_without_recursion_or_backtracking) {
  std::string nested = std::string(50'000, '(') + "a" + std::string(50'000, ')');
  // Against ^(a+)+$ these 29 letters followed by "!" can be split in 2^28 ways, about 268 million,
  // and a backtracking matcher tries them before it gives up.
  std::string letters(29, 'a');
  // Builds the schema as a value and not by parsing text, so a pattern needs no JSON escaping.
  auto schema = [](const std::string& pattern) {
    return Json{{"type", "string"}, {"pattern", pattern}};
  };
  // The message quotes the pattern in full, so the expected issue is built from the same string.
  auto refusal = [](const std::string& pattern) {
    return std::vector<SchemaIssue>{
        {"<root>", fmt::format("Invalid string: must match pattern /{}/", pattern)}};
  };
  // Beyond RE2's memory bound: undecided, so let through.
  EXPECT_EQ(schema_issues(schema(nested), Json("b")), std::vector<SchemaIssue>{});
  std::string fewer = std::string(500, '(') + "a" + std::string(500, ')');
  // 500 levels are within the bound, so this pattern is really decided: "xa" passes because an "a"
  // is found somewhere in it, and "b" is refused because it has none.
  EXPECT_EQ(schema_issues(schema(fewer), Json("xa")), std::vector<SchemaIssue>{});
  EXPECT_EQ(schema_issues(schema(fewer), Json("b")), refusal(fewer));
  EXPECT_EQ(schema_issues(schema("^(a+)+$"), Json(letters + "!")), refusal("^(a+)+$"));
  Json keyed = {{"type", "object"}, {"propertyNames", schema("^(a+)+$")}};
  // Patterns for key names have to go through the same matcher as those for texts, or the slow
  // pattern would come back by this way.
  EXPECT_EQ(schema_issues(keyed, Json{{letters + "!", 1}}).size(), 1u);
  // Read as JavaScript reads it: a class of digits, "-" and "z".
  EXPECT_EQ(schema_issues(schema("[\\d-z]"), Json("!")), refusal("[\\d-z]"));
}

// The compiled patterns are kept for the process's life, and a planted cache
// may hold thousands of patterns, each near RE2's bound (1 GB and 53 s of
// compiling for a 112 KiB schema): one too long, one whose program needs much
// memory and any past the number one check compiles go undecided, and those
// kept go on deciding. (A test runs in a process of its own.)
TEST(SchemaCheck, patterns_past_the_bounds_of_those_kept_go_undecided) {
  auto schema = [](const std::string& pattern) {
    return Json{{"type", "string"}, {"pattern", pattern}};
  };
  // True means that the pattern was decided and did not match. A match and an undecided pattern
  // both give false, so the undecided cases below use texts that their patterns would refuse.
  auto refused = [&](const std::string& pattern, const char* text) {
    return !schema_issues(schema(pattern), Json(text)).empty();
  };
  const std::string kept = "^(?:ab|cd){10}$";
  EXPECT_TRUE(refused(kept, "b"));
  // The text "d" fits neither branch, so passing shows that the pattern of over 1100 characters
  // was left undecided.
  EXPECT_FALSE(refused("^(?:b|" + std::string(1100, 'c') + ")$", "d"));
  // Short as text, but the repeat count multiplies the compiled program by 1000, so a limit on the
  // pattern's length alone would not catch it.
  EXPECT_FALSE(refused("^(?:abc|def|ghi){1000}$", "b"));

  Json many = Json::array();
  // The doubled braces come out as single ones, so count 7 gives "^(?:b|c{7}d)$". Each pass makes
  // a different pattern, which keeps them from sharing one compiled form, and the counts stop at
  // 999, within RE2's limit of 1000 for a repeat.
  for (int count = 0; count < 1000; ++count)
    many.push_back(schema(fmt::format("^(?:b|c{{{}}}d)$", count)));
  // "b" matches these patterns, so decided and undecided ones alike give no issue. What matters is
  // that this check uses up its share of compiling before the two checks that follow.
  EXPECT_TRUE(schema_issues(Json{{"allOf", many}}, Json("b")).empty());
  // A later check still decides its own patterns, the old and new alike.
  EXPECT_TRUE(refused("^(?:ab|cd){11}$", "b"));
  // The first pattern is still refused after the flood, so it was neither dropped nor blocked by
  // it.
  EXPECT_TRUE(refused(kept, "b"));
}

// A schema planted in the cache may list a hundred thousand options, hold
// thousands of patterns or make a document's every value an issue: each
// comparison is a step, the issues are bounded, and a union's branch is
// looked at only until its first issue, so such a check ends at once,
// undecided.
TEST(SchemaCheck, comparisons_and_issues_count_against_the_bounds) {
  Json options = Json::array();
  for (int n = 0; n < 100'000; ++n) options.push_back(n);
  Json listing = {{"enum", options}};
  // "x" equals none of the 100,000 numbers, so the search would take 100,000 comparisons against a
  // budget of 10,000. The answer is nullopt, which is kept apart from an empty list: the check was
  // given up, not passed.
  EXPECT_EQ(schema_issues_within(listing, Json("x"), 10'000), std::nullopt);
  // Here the budget covers the comparisons, but the message would have to list the whole
  // enumeration, and that text counts against a bound as well.
  EXPECT_EQ(schema_issues_within(listing, Json("x"), 1'000'000), std::nullopt);  // its text
  // A small enumeration within a budget of 100 gets its ordinary answer, so the bounds do not get
  // in the way of plain checks.
  EXPECT_EQ(schema_issues_within(Json{{"enum", {1, 2}}}, Json("x"), 100),
            (std::vector<SchemaIssue>{{"<root>", "Invalid input (allowed: 1, 2)"}}));

  Json patterns = Json::object();
  for (int n = 0; n < 6'000; ++n) patterns[fmt::format("^k{}$", n)] = Json::object();
  Json keys = Json::object();
  for (int n = 0; n < 8; ++n) keys[fmt::format("key{}", n)] = n;
  // Neither side is over the budget alone, but 6,000 patterns tried on 8 keys make 48,000 steps
  // against 10,000.
  EXPECT_EQ(schema_issues_within(Json{{"patternProperties", patterns}}, keys, 10'000),
            std::nullopt);

  Json numbers = Json::array();
  for (int n = 0; n < 2'000; ++n) numbers.push_back(n);
  Json texts = {{"type", "array"}, {"items", {{"type", "string"}}}};
  // The 2,000 items give an issue apiece, as numbers where texts are wanted. The budget of a
  // million steps is ample for them, so it is the bound on issues that ends this check.
  EXPECT_EQ(schema_issues_within(texts, numbers, 1'000'000), std::nullopt);
  Json either = {{"anyOf", {texts, {{"type", "null"}}}}};
  // The same list inside a union gets by with 100 steps, because the list branch is given up at
  // its first wrong item and the null branch fails on the type. What remains is the union's own
  // single issue.
  EXPECT_EQ(schema_issues_within(either, numbers, 100),
            (std::vector<SchemaIssue>{{"<root>", "Invalid input"}}));
}

TEST(SchemaCheck, deep_documents_and_self_referring_schemas_end) {
  // The schema refers to itself for the value of each key, so the recursion goes down one level of
  // the document at a time and ends where the document ends.
  Json schema = Json::parse(R"({"type":"object","additionalProperties":{"$ref":"#"}})");
  Json document = Json::object();
  // Wraps the previous document under the key "a" 250 times; it is built in code and so does not
  // pass through the parser.
  for (int level = 0; level < 250; ++level) document = Json{{"a", document}};
  EXPECT_TRUE(schema_issues(schema, document).empty());
  Json refused =
      Json::parse(R"({"type":"object","additionalProperties":{"$ref":"#"},"maxProperties":0})");
  // Shows that the self-reference is followed by a real check and not just let through: one key at
  // the top exceeds a maxProperties of 0.
  EXPECT_FALSE(schema_issues(refused, Json{{"a", Json::object()}}).empty());
}

TEST(SchemaCheck, the_slim_schema_keeps_what_the_check_reads) {
  // The traps are a property called "title", which has to survive although the keyword of that
  // name is dropped, and "commands", which is required but has a default.
  Json schema = Json::parse(R"({
    "$schema": "http://json-schema.org/draft-07/schema#", "title": "OpenClawConfig",
    "type": "object", "additionalProperties": false, "required": ["commands", "name"],
    "properties": {
      "title": {"type": "string", "description": "a key named like a keyword"},
      "name": {"type": "string", "title": "Name"},
      "commands": {"type": "object", "default": {}, "properties": {}},
      "list": {"type": "array", "items": {"anyOf": [{"type": "string", "description": "d"}]}}
    }
  })");
  // Titles, descriptions and the default are gone. A default matters to the check just by making a
  // required key optional, so "commands" leaves the required list, and the default can then be
  // dropped without changing a result.
  Json expected = Json::parse(R"({
    "$schema": "http://json-schema.org/draft-07/schema#",
    "type": "object", "additionalProperties": false, "required": ["name"],
    "properties": {
      "title": {"type": "string"},
      "name": {"type": "string"},
      "commands": {"type": "object", "properties": {}},
      "list": {"type": "array", "items": {"anyOf": [{"type": "string"}]}}
    }
  })");
  EXPECT_EQ(slim_json_schema(schema), expected);
  // The four documents are a valid one, one with a wrong type, one without the required name, and
  // one that lacks the name and has an unknown key. Both schemas have to give the same issues in
  // the same order.
  for (const char* document : {R"({"name":"a"})", R"({"name":1})", R"({})", R"({"x":1})"})
    EXPECT_EQ(schema_issues(slim_json_schema(schema), Json::parse(document)),
              schema_issues(schema, Json::parse(document)))
        << document;
}

}  // namespace
}  // namespace qm
