// The in-process check of a configuration against a release's JSON schema:
// each keyword on a small schema, the leniency where it cannot decide, and
// the release's schema learned once and kept; and the release's own word on
// a save and on the file as it stands where that schema cannot judge
// (plug-in sections, rules between fields).
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/args.h"
#include "base/text.h"
#include "commands/channels/channel_save.h"
#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_release_check.h"
#include "commands/config/store/config_schema_check.h"
#include "commands/config/store/config_schema_keys.h"
#include "support/bounded_wait.h"
#include "support/fake_release.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

// One row of the table tests. Schema and document are JSON texts, and `expected` is the complete
// list of issues in the order they are reported; an empty list means that the document passes.
struct Case {
  const char* what;
  const char* schema;
  const char* document;
  std::vector<ConfigIssue> expected;
};

// Makes the issues readable in a failed expectation. An empty list is spelled out, as otherwise a
// missing issue would show up as a blank message.
std::string shown(const std::vector<ConfigIssue>& issues) {
  std::string text;
  for (const auto& issue : issues) text += fmt::format("  {}: {}\n", issue.path, issue.message);
  return text.empty() ? "  (none)\n" : text;
}

// Runs the rows under the same options. A wrong row does not stop the others, so one run shows
// every row that fails.
void expect_cases(const std::vector<Case>& cases, const SchemaCheckOptions& options = {}) {
  for (const auto& c : cases) {
    auto issues = schema_issues(Json::parse(c.schema), Json::parse(c.document), options);
    EXPECT_EQ(issues, c.expected) << c.what << "\n" << shown(issues);
  }
}

// Paths are part of what is compared: object keys and list indexes joined with dots, as in "1.id"
// for the second item's id, and "<root>" for the document itself. A missing or unknown key differs
// in where it is reported: the first at its own path, the second at the object that should not
// have it.
TEST(SchemaCheck, each_keyword_refuses_what_the_release_refuses_in_its_words) {
  // Two levels that both refuse unknown keys, `b` lying inside the top object. The rows can thus
  // show that the inner object's issue is reported before the outer one's.
  const char* strict_object =
      R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"},)"
      R"("b":{"type":"object","additionalProperties":false,"properties":{"c":{"type":"integer"}}}}})";
  // Some rows look alike but differ in wording or outcome. For a whole number, 1.5 is "expected
  // int", the text "2" is "expected number", and 2.0 passes. A missing key with a type is
  // "received undefined", one without a type just "Invalid input". 0.3 must count as a multiple of
  // 0.1 although their quotient in binary floating point is slightly below 3. The emoji takes two
  // UTF-16 units, so it breaks a maximum length of 1.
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

// Where the two models differ, these rows fix the more lenient reading: a value that fits both
// branches of a `oneOf` passes, and the parts of an `allOf` pool the keys they know.
TEST(SchemaCheck, combinations_and_references_follow_zod_and_draft_07) {
  // A token is either a text or an object with exactly `source` and `id`, the usual shape of a
  // setting that can name its secret instead of holding it.
  const char* secret =
      R"({"type":"object","properties":{"token":{"anyOf":[{"type":"string"},)"
      R"({"type":"object","additionalProperties":false,"required":["source","id"],)"
      R"("properties":{"source":{"const":"env"},"id":{"type":"string"}}}]}}})";
  // Only the reference of `a` leads to a definition. Those of `b` and `c` lead nowhere inside this
  // schema, and they must not get in the way of judging `a`.
  const char* with_definitions =
      R"({"type":"object","properties":{"a":{"$ref":"#/definitions/port"},)"
      R"("b":{"$ref":"#/definitions/missing"},"c":{"$ref":"https://example.com/s.json"}},)"
      R"("definitions":{"port":{"type":"integer","maximum":10}}})";
  // A plug-in's schema carries its own definitions, which its references name
  // from its own top, not from the whole document's.
  const char* nested_resource =
      R"({"type":"object","properties":{"plugin":{"type":"object","$defs":{"id":{"type":"string"}},)"
      R"("properties":{"items":{"type":"array","items":{"$ref":"#/$defs/id"}}}}}})";
  // A failed union gives one plain "Invalid input" at the value, whatever its branches found. In
  // the intersection, `a` is known to the first part and `b` to the second, so neither is unknown;
  // `c` in the next row is known to no part and is refused. In the last row {"other":1} lacks
  // `vault`, so the else branch applies and its limit of 0 keys refuses the one key there.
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

// The rule behind these rows: what cannot be decided counts as accepted, because a wrong refusal
// would block a configuration the release takes.
TEST(SchemaCheck, what_it_cannot_decide_passes) {
  // Undecided is a state of its own and not a plain pass. Under `not` it does not turn into a
  // refusal, and as a condition it applies no branch, or "abc" would break the maximum length of
  // 0. "Work-Bot" fails its pattern by letter case alone, so it passes, unlike "9lives" earlier.
  // The long text is formatted in place and the row keeps a pointer into it, which is valid until
  // this call ends; a table stored in a variable would outlive that string.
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
      {"a Unicode property class, which std::regex reads as letters",
       R"({"pattern":"^(?!\\s)[^\\p{Cs}]{1,8}$"})",
       R"("spots")",
       {}},
      {"a pattern std::regex cannot compile", R"({"pattern":"[\\d-z]"})", R"("!")", {}},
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

TEST(SchemaCheck, deep_documents_and_self_referring_schemas_end) {
  Json schema = Json::parse(R"({"type":"object","additionalProperties":{"$ref":"#"}})");
  Json document = Json::object();
  // Wraps the document from the inside out, giving 250 nested objects. The schema refers to itself
  // at each of those levels, so the check descends as far as the document or its own bound lets
  // it.
  for (int level = 0; level < 250; ++level) document = Json{{"a", document}};
  EXPECT_TRUE(schema_issues(schema, document).empty());
  // The counterpart: a schema that refers to itself must still refuse. The outer object has one
  // key where none is allowed, so an empty result would mean that recursion had switched the check
  // off.
  Json refused =
      Json::parse(R"({"type":"object","additionalProperties":{"$ref":"#"},"maxProperties":0})");
  EXPECT_FALSE(schema_issues(refused, Json{{"a", Json::object()}}).empty());
}

TEST(SchemaCheck, sections_from_plugins_check_only_the_kinds_of_values) {
  // `discord` lies under channels, a plug-in section, while `tools` does not. Both have an
  // enumeration and refuse unknown keys, so the same kinds of mistake can be tried on either side.
  const char* schema =
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("channels":{"type":"object","additionalProperties":true,"properties":{)"
      R"("discord":{"type":"object","additionalProperties":false,"required":["token"],)"
      R"("properties":{"token":{"type":"string","minLength":3},"dmPolicy":{"enum":["open","pairing"]}}}}},)"
      R"("tools":{"type":"object","additionalProperties":false,"properties":{"profile":{"enum":["full"]}}}}})";
  // The sections come from the same function that names them outside the tests, so a change to
  // that list shows up here.
  SchemaCheckOptions options{.types_only = plugin_schema_sections()};
  // Within channels, a value outside the enumeration, an unknown key, a text shorter than 3 and a
  // missing required token all pass; only the number given as token is refused, being the wrong
  // kind of value. Under tools the full check applies. The misspelled "channel" is no plug-in
  // section, so the top level refuses it.
  expect_cases(
      {
          {"keys and values a newer plug-in may take",
           schema,
           R"({"channels":{"discord":{"dmPolicy":"later","newKey":1,"token":"x"}}})",
           {}},
          {"a channel the schema does not know", schema, R"({"channels":{"wecom":{"a":1}}})", {}},
          {"a required key a newer plug-in may not need",
           schema,
           R"({"channels":{"discord":{}}})",
           {}},
          {"a token of the wrong kind",
           schema,
           R"({"channels":{"discord":{"token":12345}}})",
           {{"channels.discord.token", "Invalid input: expected string, received number"}}},
          {"a section of its own elsewhere",
           schema,
           R"({"tools":{"profile":"x","y":1}})",
           {{"tools.profile", R"(Invalid input (allowed: "full"))"},
            {"tools", R"(Unrecognized key: "y")"}}},
          {"an unknown key at the top",
           schema,
           R"({"channel":{}})",
           {{"<root>", R"(Unrecognized key: "channel")"}}},
      },
      options);
}

TEST(SchemaCheck, the_slim_schema_keeps_what_the_check_reads) {
  // "title" appears both as a keyword and as the name of a property. Reducing by name alone would
  // remove the property and make a valid key unknown.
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
  // `commands` leaves the required list because it has a default. The default itself is dropped,
  // so a reduced schema that still required the key would refuse documents that leave it out.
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
  EXPECT_EQ(slim_config_schema(schema), expected);
  // The same shape is not enough, since both schemas have to give the same issues. The documents
  // are one that passes, one with a wrong kind of value, one without the required key and one with
  // an unknown key.
  for (const char* document : {R"({"name":"a"})", R"({"name":1})", R"({})", R"({"x":1})"})
    EXPECT_EQ(schema_issues(slim_config_schema(schema), Json::parse(document)),
              schema_issues(schema, Json::parse(document)))
        << document;
}

// Accepts nothing but a text at tools.profile. The cache tests send it a `bogus` key or an unknown
// section, so the expected issue proves that this schema did the judging.
Json strict_tools_schema() {
  return Json::parse(R"({"type":"object","additionalProperties":false,"properties":{
    "tools":{"type":"object","additionalProperties":false,"properties":{"profile":{"type":"string"}}}}})");
}

TEST(SchemaCheck, the_installed_release_schema_is_learned_once_and_kept) {
  test::TempHome temp;
  // No value means that nothing could be judged, which callers must tell apart from an empty list,
  // the answer for a document without issues.
  EXPECT_EQ(openclaw_config_issues(Json::object()), std::nullopt) << "no release installed";

  test::use_release(temp, "2026.3.1", strict_tools_schema());
  auto issues = openclaw_config_issues(Json{{"tools", {{"bogus", true}}}});
  ASSERT_TRUE(issues.has_value());
  EXPECT_EQ(*issues, (std::vector<ConfigIssue>{{"tools", R"(Unrecognized key: "bogus")"}}));
  // The cache pairs the schema with the release's version line exactly as it is printed, which is
  // how a later run knows whose schema it holds. The schema is stored in its reduced form.
  auto cached = test::read_json(temp.state / "cache" / "openclaw-config-schema.json");
  EXPECT_EQ(cached["version"], "OpenClaw 2026.3.1 (test)");
  EXPECT_EQ(cached["schema"], slim_config_schema(strict_tools_schema()));

  // The same release answers no more schemas: the one learned stays in use.
  temp.use_scenario(
      {{"rules", {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.1 (test)\n"}}}}});
  // The scenario now has no answer to a schema request, so this issue can come only from the
  // schema learned before.
  EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"profile", 1}}}}),
            (std::vector<ConfigIssue>{
                {"tools.profile", "Invalid input: expected string, received number"}}));
  int schema_runs = 0;
  // The quoted word is looked for in the whole record, so runs that merely ask for the version are
  // not counted.
  for (const auto& record : temp.records())
    if (record.dump().find("\"schema\"") != std::string::npos) ++schema_runs;
  EXPECT_EQ(schema_runs, 1);
}

TEST(SchemaCheck, a_release_without_a_schema_is_not_judged_and_asked_again) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(
      {{"rules",
        {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.2 (test)\n"}},
         {{"args", {"config", "schema"}}, {"stdout", "Config invalid\n"}, {"exit", 1}}}}});
  // The release prints text that is no JSON and ends with an error. That leaves the document
  // unjudged; it does not make it wrong.
  EXPECT_EQ(openclaw_config_issues(Json{{"anything", 1}}), std::nullopt);
  // A failed attempt must leave no cache behind, or the next manager would start from it.
  EXPECT_FALSE(std::filesystem::exists(temp.state / "cache" / "openclaw-config-schema.json"));

  // The version is the same as before. Had the failure been remembered under it, the schema now on
  // offer would not be asked for and the document would stay unjudged.
  test::use_release(temp, "2026.3.2", strict_tools_schema());
  auto issues = openclaw_config_issues(Json{{"anything", 1}});
  ASSERT_TRUE(issues.has_value());
  EXPECT_EQ(issues->size(), 1u);
}

// A manager started anew reads the schema from its cache folder, without the release.
TEST(SchemaCheck, a_cached_schema_of_the_installed_release_is_read_from_the_cache_folder) {
  test::TempHome temp;
  temp.install_managed_fake();
  temp.use_scenario(
      {{"rules", {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.3 (test)\n"}}}}});
  // The version has to equal the line the fake release prints. The scenario offers no schema, so
  // the issue expected next can come only from this file.
  temp.write(
      temp.state / "cache" / "openclaw-config-schema.json",
      Json{{"version", "OpenClaw 2026.3.3 (test)"}, {"schema", strict_tools_schema()}}.dump());
  EXPECT_EQ(openclaw_config_issues(Json{{"gateway", Json::object()}}),
            (std::vector<ConfigIssue>{{"<root>", R"(Unrecognized key: "gateway")"}}));

  // Another release's cache is not used for this one.
  test::TempHome other;
  other.install_managed_fake();
  other.use_scenario(
      {{"rules", {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.4 (test)\n"}}}}});
  // The cache names 2026.3.3 while 2026.3.4 is installed. A schema from another version may know
  // other keys, so using it could refuse valid settings.
  other.write(
      other.state / "cache" / "openclaw-config-schema.json",
      Json{{"version", "OpenClaw 2026.3.3 (test)"}, {"schema", strict_tools_schema()}}.dump());
  // The cache does not fit and the release gives no schema, so the result is "not judged" and not
  // an issue found by the wrong schema.
  EXPECT_EQ(openclaw_config_issues(Json{{"gateway", Json::object()}}), std::nullopt);
}

// What is put in place of the cache (a FIFO, a link, a file far larger than
// any schema) is no cache: the release is asked, and its schema written as a
// file of the manager's own in that place.
TEST(SchemaCheck, an_odd_cache_file_counts_as_none_and_the_release_is_asked_again) {
  struct Case {
    const char* what;
    // Puts something odd at `cache`. `outside` is a place beyond the cache folder for the cases
    // that need a file for a link to lead to.
    std::function<void(const fs::path& cache, const fs::path& outside)> plant;
  };
  // A cache that lets everything through, were it used.
  auto lenient = [](const std::string& version, std::size_t padding) {
    // The schema takes any object, so a missing issue for `bogus` would betray that the planted
    // file was used. The version fits and the JSON is valid, which leaves the kind or the size of
    // the file as the reason to pass over it. The padding is a text of spaces in a key of its own.
    return Json{{"version", "OpenClaw " + version + " (test)"},
                {"schema", {{"type", "object"}}},
                {"padding", std::string(padding, ' ')}}
        .dump();
  };
  // The planting functions hold `n` by reference and run after the loop has raised it, so they
  // write the version of the current case: the third case installs and plants 2026.3.53.
  int n = 0;
  const Case cases[] = {
      {"a FIFO", [](const fs::path& cache, const fs::path&) { ::mkfifo(cache.c_str(), 0600); }},
      {"a link to /dev/zero",
       [](const fs::path& cache, const fs::path&) { fs::create_symlink("/dev/zero", cache); }},
      {"a link to a cache elsewhere",
       [&](const fs::path& cache, const fs::path& outside) {
         std::ofstream(outside) << lenient("2026.3.5" + std::to_string(n), 0);
         fs::create_symlink(outside, cache);
       }},
      {"a file far larger than a schema",
       [&](const fs::path& cache, const fs::path&) {
         // The padding alone reaches the limit, so together with the rest the file is sure to
         // exceed it.
         std::ofstream(cache) << lenient("2026.3.5" + std::to_string(n), kCachedSchemaLimitBytes);
       }},
  };
  for (const auto& c : cases) {
    test::TempHome temp;
    // A version for each case keeps a schema the process learned in an earlier case from answering
    // here, which would leave the planted file untouched.
    auto version = "2026.3.5" + std::to_string(++n);
    test::use_release(temp, version, strict_tools_schema());
    auto cache = temp.state / "cache" / "openclaw-config-schema.json";
    auto outside = temp.root / "outside.json";
    // The folder has to exist before planting, since neither a FIFO nor a link creates its parent.
    fs::create_directories(cache.parent_path());
    c.plant(cache, outside);
    // The FIFO and the link to /dev/zero leave `outside` absent. Its text is then empty, and the
    // comparison at the end is skipped.
    auto outside_before = fs::exists(outside) ? test::read_text(outside) : "";

    // Opening a FIFO to read waits for a writer that does not exist here, so a plain read of the
    // cache would hang. The call therefore runs inside a helper that is told which path it must
    // not wait on.
    auto issues = test::without_waiting_on({cache}, [] {
      return openclaw_config_issues(Json{{"tools", {{"bogus", true}}}});
    });
    EXPECT_EQ(issues, (std::vector<ConfigIssue>{{"tools", R"(Unrecognized key: "bogus")"}}))
        << c.what;
    // symlink_status does not follow links. With plain status, a link to a regular file would pass
    // although it was still in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache))) << c.what;
    EXPECT_EQ(test::read_json(cache)["schema"], slim_config_schema(strict_tools_schema()))
        << c.what;
    // The file behind the link keeps its text, which shows that the new cache took the link's
    // place and was not written through it.
    if (!outside_before.empty()) {
      EXPECT_EQ(test::read_text(outside), outside_before) << c.what;
    }
  }
}

// Each level a union of two references to the next, the last refusing an
// object: a check or reduction enters 2^levels nodes, hours' worth.
Json doubling_schema(int levels) {
  Json defs = Json::object();
  for (int level = 0; level < levels; ++level) {
    auto next = fmt::format("#/$defs/l{}", level + 1);
    // With two levels, l0 names l1 twice and l1 names l2 twice, so l2 is entered 2 × 2 = 4 times.
    // With 40 levels it would be about 10^12 times, from a schema of just 41 definitions.
    defs[fmt::format("l{}", level)] = {{"anyOf", {{{"$ref", next}}, {{"$ref", next}}}}};
  }
  // Taking only text is what makes it costly: an object at `tools` fails in every branch, so no
  // union is settled by its first one and both have to be walked.
  defs[fmt::format("l{}", levels)] = {{"type", "string"}};
  return {
      {"type", "object"}, {"$defs", defs}, {"properties", {{"tools", {{"$ref", "#/$defs/l0"}}}}}};
}

// A schema planted in the cache folder whose check or key tree would take
// hours is given up at a bound, and the release's own learned in its place.
// (Without the bound, CTest's time limit ends this test.)
TEST(SchemaCheck, a_cached_schema_too_costly_to_check_with_is_learned_again) {
  // Both users of the schema, the check and the key lookup, have to notice the cost, so each gets
  // a turn at meeting the planted cache first.
  const bool keys_first[] = {false, true};
  int n = 0;
  for (bool keys : keys_first) {
    test::TempHome temp;
    auto version = "2026.3.6" + std::to_string(++n);
    test::use_release(temp, version, strict_tools_schema());
    auto cache = temp.state / "cache" / "openclaw-config-schema.json";
    // The planted schema carries the installed version and is small, so neither the version nor
    // the size of the file gives it away; only the work of using it does.
    temp.write(cache,
               Json{{"version", "OpenClaw " + version + " (test)"}, {"schema", doubling_schema(40)}}
                   .dump());
    if (keys) {
      // The key is known only to the release's own schema, so a true answer means that the planted
      // one was already given up during the lookup.
      EXPECT_EQ(openclaw_schema_has_key({"tools", "profile"}), true);
    }
    EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"bogus", true}}}}),
              (std::vector<ConfigIssue>{{"tools", R"(Unrecognized key: "bogus")"}}))
        << "keys first: " << keys;
    EXPECT_EQ(test::read_json(cache)["schema"], slim_config_schema(strict_tools_schema()));
    int schema_runs = 0;
    for (const auto& record : temp.records())
      if (record["argv"] == Json::array({"config", "schema"})) ++schema_runs;
    // One run in both orders: the check that follows a key lookup uses the schema the lookup
    // learned and does not ask for it again.
    EXPECT_EQ(schema_runs, 1) << "keys first: " << keys;
  }
  // The release's own schema is what it is: a document it cannot check in
  // time goes unjudged, and the release is not asked for it again.
  test::TempHome temp;
  test::use_release(temp, "2026.3.69", doubling_schema(40));
  // Here the costly schema is the release's own, so asking again would bring the same one. Both
  // calls give up without a verdict, and the count below shows that the second did not start
  // another schema run.
  EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"bogus", true}}}}), std::nullopt);
  EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"bogus", true}}}}), std::nullopt);
  int schema_runs = 0;
  for (const auto& record : temp.records())
    if (record["argv"] == Json::array({"config", "schema"})) ++schema_runs;
  EXPECT_EQ(schema_runs, 1);
}

// Asking the release means running it, so it is kept for changes that the schema alone cannot
// settle.
TEST(ReleaseJudged, a_change_reaching_a_plugin_section_or_a_rule_between_fields_needs_the_release) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
    bool needs_release;
  };
  // What counts is what changed, not what is there: channels that stay the same cost nothing
  // beside a new time zone. A change inside channels or plugins needs the release, be it a removal
  // or an empty section. Other fields need it only beside the one they are tied to: bind with
  // tailscale, port with portals, a security level with an execution mode, the workspace with
  // listed agents. A gateway that is no object cannot be looked into, so it goes to the release as
  // well.
  const Case cases[] = {
      {"a switch the schema judges", R"({"tools":{"web":{"fetch":{"enabled":false}}}})",
       R"({"tools":{"web":{"fetch":{"enabled":true}}}})", false},
      {"the gateway token", R"({"gateway":{"bind":"loopback","auth":{"token":"a"}}})",
       R"({"gateway":{"bind":"loopback","auth":{"token":"b"}}})", false},
      {"the time zone beside unchanged channels",
       R"({"agents":{"defaults":{"userTimezone":"UTC"}},"channels":{"telegram":{"x":1}}})",
       R"({"agents":{"defaults":{"userTimezone":"Asia/Tokyo"}},"channels":{"telegram":{"x":1}}})",
       false},
      {"nothing changed", R"({"channels":{"telegram":{"x":1}}})",
       R"({"channels":{"telegram":{"x":1}}})", false},
      {"a bind beside Tailscale", R"({"gateway":{"bind":"loopback","tailscale":{"mode":"serve"}}})",
       R"({"gateway":{"bind":"lan","tailscale":{"mode":"serve"}}})", true},
      {"a bind without Tailscale", R"({"gateway":{"bind":"loopback"}})",
       R"({"gateway":{"bind":"lan"}})", false},
      {"a security level beside the execution mode", R"({"tools":{"exec":{"mode":"full"}}})",
       R"({"tools":{"exec":{"mode":"full","security":"allowlist"}}})", true},
      {"a security level without a mode", R"({"tools":{"exec":{"host":"gateway"}}})",
       R"({"tools":{"exec":{"host":"gateway","security":"full"}}})", false},
      {"a port beside a portal", R"({"gateway":{"port":1,"portals":{"ingress":{"port":2}}}})",
       R"({"gateway":{"port":2,"portals":{"ingress":{"port":2}}}})", true},
      {"a channel's group rules", R"({"channels":{"telegram":{"groups":{}}}})",
       R"({"channels":{"telegram":{"groups":{"*":{"requireMentions":true}}}}})", true},
      {"a channel removed", R"({"channels":{"telegram":{"x":1}}})", R"({"channels":{}})", true},
      {"an empty plug-in section added", R"({})", R"({"plugins":{}})", true},
      {"the workspace of listed agents' avatars",
       R"({"agents":{"defaults":{"workspace":"~/a"},"list":[{"id":"main"}]}})",
       R"({"agents":{"defaults":{"workspace":"~/b"},"list":[{"id":"main"}]}})", true},
      {"an agent of the list", R"({"agents":{"list":[{"id":"main"}]}})",
       R"({"agents":{"list":[{"id":"main","identity":{"avatar":"a.png"}}]}})", true},
      {"a gateway section that is no object", R"({"gateway":{"port":1}})", R"({"gateway":7})",
       true},
      {"an empty agent defaults added by the cleaning", R"({})", R"({"agents":{"defaults":{}}})",
       false},
      {"a new file of switches", nullptr, R"({"gateway":{"port":18790,"bind":"loopback"}})", false},
      {"a new file with a channel", nullptr, R"({"channels":{"telegram":{"enabled":true}}})", true},
  };
  for (const auto& c : cases) {
    // Stays empty when a case has no earlier file, which the function under test is told by a null
    // pointer; an empty object would stand for a file that exists.
    std::optional<Json> before;
    if (c.before) before = Json::parse(c.before);
    EXPECT_EQ(release_must_judge(before ? &*before : nullptr, Json::parse(c.after)),
              c.needs_release)
        << c.name;
  }
}

// The fake release prints this text and the tests expect it back, so a match shows that the
// release's own reason reaches the user unchanged.
constexpr const char* kRefusedBind =
    "gateway.bind must resolve to loopback when gateway.tailscale.mode=serve";
constexpr const char* kRefusedGroupKey =
    "invalid config: must not have additional properties: \"requireMentions\"";

// The fake release: a schema that sees none of it, and a validation that
// refuses a LAN bind and a mistyped group key, as OpenClaw does.
class ReleaseCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  void TearDown() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }

  // `version` keeps the verdicts the process remembers apart from other tests'.
  // `flooded_answer`: the validation's answer for a file that has "flood".
  void use_release(const std::string& version, Json validate_answer = nullptr,
                   const std::string& flooded_answer = {}) {
    // Builds the printed answer of a refusing validation, with a single issue. Callers pair it
    // with exit status 1.
    auto refused = [](const char* path, const char* message) {
      return Json{{"valid", false}, {"issues", {{{"path", path}, {"message", message}}}}}.dump();
    };
    // The answer is kept as the text the release would print, held in a JSON string. That allows a
    // test to pass something that is no JSON at all.
    if (validate_answer.is_null()) validate_answer = Json{{"valid", true}}.dump();
    Json schema = test::object_schema(
        Json{{"gateway", Json::object()}, {"channels", Json::object()}, {"tools", Json::object()}});
    auto rules =
        Json::array({{{"args", {"--version"}}, {"stdout", "OpenClaw " + version + " (test)\n"}},
                     {{"args", {"config", "schema"}}, {"stdout", schema.dump()}}});
    // Rules tied to a text in the file go in ahead of the general answer, which fits any
    // configuration and therefore stands last.
    if (!flooded_answer.empty())
      rules.push_back({{"args", {"config", "validate", "--json"}},
                       {"when_config_has", "flood"},
                       {"stdout", flooded_answer},
                       {"exit", 1}});
    // The texts are looked for in the file as written. "bind": "lan" has a space after the colon,
    // as in an indented dump; a copy written compactly would not match, and the refusal would not
    // come.
    for (Json rule :
         {Json{{"args", {"config", "validate", "--json"}},
               {"when_config_has", R"("bind": "lan")"},
               {"stdout", refused("gateway.bind", kRefusedBind)},
               {"exit", 1}},
          Json{{"args", {"config", "validate", "--json"}},
               {"when_config_has", "requireMentions"},
               {"stdout", refused("channels.telegram.groups.*", kRefusedGroupKey)},
               {"exit", 1}},
          Json{{"args", {"config", "validate", "--json"}}, {"stdout", validate_answer}}})
      rules.push_back(std::move(rule));
    temp.install_managed_fake();
    temp.use_scenario({{"rules", rules}});
  }

  // Compares the whole argument list, so version and schema runs do not count. The tests use it to
  // prove that a verdict was reused or that no question was asked.
  int validations() const {
    int count = 0;
    for (const auto& record : temp.records())
      if (record["argv"] == Json::array({"config", "validate", "--json"})) ++count;
    return count;
  }

  // Goes through the argument decoder, so the tests hand over a channel in the form of a command's
  // argument. The result is used without a check, so `config` has to be valid JSON.
  static channels::ChannelConfig telegram(const char* config) {
    return *decode_arg<channels::ChannelConfig>(Json{{"id", "telegram"},
                                                     {"channel_type", "telegram"},
                                                     {"enabled", true},
                                                     {"config", Json::parse(config)}},
                                                {});
  }

  test::TempHome temp;
};

TEST_F(ReleaseCheck, a_bind_the_release_refuses_beside_tailscale_is_not_saved) {
  use_release("2026.3.31");
  // Comments, unquoted keys and trailing commas make this a text the manager would not produce
  // itself, so even a rewrite with the same meaning would show.
  auto before = temp.write(temp.config_path(), R"({
    // as the user wrote it
    gateway: { mode: "local", bind: "loopback", tailscale: { mode: "serve" } },
  })");
  auto text = test::read_text(before);
  // Only `bind` differs from the file, and it changes beside a tailscale section. That is a rule
  // between two fields which the schema here does not see, so the refusal has to come from the
  // validation.
  auto saved = save_config(
      Json::parse(R"({"gateway":{"mode":"local","bind":"lan","tailscale":{"mode":"serve"}}})"));
  EXPECT_EQ(saved, fail("OpenClaw 不接受修改后的配置，未保存: gateway.bind: {}", kRefusedBind));
  // Byte for byte the same: a refused save must not so much as reformat the file.
  EXPECT_EQ(test::read_text(before), text);
}

TEST_F(ReleaseCheck, a_mistyped_channel_key_is_refused_with_the_release_reason_and_not_written) {
  use_release("2026.3.32");
  // The file is accepted as it stands, so the refusal that follows is down to the new `groups` key
  // and the save can be turned down for it.
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto text = test::read_text(temp.config_path());
  auto saved = channels::save_channel_config(
      telegram(R"({"botToken":"1:a","groups":{"*":{"requireMentions":true}}})"));
  EXPECT_EQ(saved, fail("OpenClaw 不接受修改后的配置，未保存: channels.telegram.groups.*: {}",
                        kRefusedGroupKey));
  EXPECT_EQ(test::read_text(temp.config_path()), text);
}

TEST_F(ReleaseCheck, an_accepted_channel_save_writes_after_one_validation) {
  use_release("2026.3.33");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  // The key is spelled as the release wants it. The fake's refusal looks for the longer
  // "requireMentions", which this text does not contain.
  auto saved = channels::save_channel_config(
      telegram(R"({"botToken":"1:a","groups":{"*":{"requireMention":true}}})"));
  EXPECT_EQ(saved, "telegram 配置已保存");
  EXPECT_EQ(test::read_json(temp.config_path())["channels"]["telegram"]["groups"]["*"],
            Json::parse(R"({"requireMention":true})"));
  // The step after the write takes the verdict on the same document.
  EXPECT_EQ(validations(), 1);

  // A switch the schema judges alone costs no validation.
  auto config = test::read_json(temp.config_path());
  config["tools"]["web"]["fetch"]["enabled"] = true;
  ASSERT_EQ(save_config(config), "配置已保存");
  EXPECT_EQ(validations(), 1);
}

TEST_F(ReleaseCheck, a_file_the_release_already_refuses_may_still_be_saved) {
  use_release("2026.3.34");
  // The mistyped key is in the file before the save, so the release refuses the old state as well
  // as the new one. Turning the save down for that would leave the user no way to change anything
  // else.
  temp.write(
      temp.config_path(),
      R"({"channels":{"telegram":{"botToken":"1:a","groups":{"*":{"requireMentions":true}}}}})");
  auto saved = channels::save_channel_config(telegram(R"({"dmPolicy":"pairing"})"));
  // The result is an error although the file was written: it says that the save went through, that
  // the release still refuses the file and that the Gateway was therefore not refreshed.
  EXPECT_EQ(saved, fail("配置已保存，但 OpenClaw 仍不接受该配置文件，Gateway 未刷新: "
                        "channels.telegram.groups.*: {}",
                        kRefusedGroupKey));
  EXPECT_EQ(test::read_json(temp.config_path())["channels"]["telegram"]["dmPolicy"], "pairing");
}

TEST_F(ReleaseCheck, a_release_that_does_not_answer_leaves_the_write_to_go_on) {
  // The validation prints something that is no JSON, so there is no verdict either way, and the
  // save goes on as if it had not been refused.
  use_release("2026.3.35", "Config check crashed\n");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  EXPECT_EQ(channels::save_channel_config(telegram(R"({"dmPolicy":"open"})")),
            "telegram 配置已保存");
  EXPECT_EQ(test::read_json(temp.config_path())["channels"]["telegram"]["dmPolicy"], "open");
}

// The copy holds every token of the configuration: links planted at every
// name an earlier manager would have picked carry nothing anywhere, and the
// copy the release read is gone after.
TEST_F(ReleaseCheck, the_checked_copy_is_a_fresh_file_and_no_planted_link_is_written_through) {
  use_release("2026.3.37");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  // A file of the user's that the links lead to; a copy written through one of them would replace
  // its text.
  auto target = temp.write(temp.home / ".bashrc", "# the user's own\n");
  // The names carry this process's id because the save runs in this very process; links made for
  // another id would not stand in its way.
  for (int n = 1; n <= 512; ++n)
    fs::create_symlink(target,
                       temp.state / fmt::format(".openclaw.check-{}-{}.json", ::getpid(), n));
  // Gathers the names into a set, so that the comparison does not depend on the order in which the
  // folder lists them.
  auto copies = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.state))
      if (entry.path().filename().string().starts_with(".openclaw.check-"))
        names.insert(entry.path().filename().string());
    return names;
  };
  auto planted = copies();

  EXPECT_EQ(channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"open"})")),
            "telegram 配置已保存");
  EXPECT_EQ(test::read_text(target), "# the user's own\n");
  // Equal sets say two things: the planted links are still there, and the copy made for the check
  // is gone.
  EXPECT_EQ(copies(), planted);
  std::vector<fs::path> checked;
  // The copy no longer exists by now, so its path is taken from the environment the fake release
  // recorded when it was run.
  for (const auto& record : temp.records())
    if (record["argv"] == Json::array({"config", "validate", "--json"}))
      checked.emplace_back(record["env"]["OPENCLAW_CONFIG_PATH"].get<std::string>());
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].parent_path(), temp.state);
  // A name outside the planted ones shows that the copy was a file of its own and did not reuse a
  // name that was already taken.
  EXPECT_FALSE(planted.contains(checked[0].filename().string()));
}

// A save the release was to judge and could not be asked about is not made
// (its copy would have lain where others may write).
TEST_F(ReleaseCheck, a_save_whose_copy_cannot_be_made_is_refused_and_writes_nothing) {
  use_release("2026.3.38");
  auto config = temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto text = test::read_text(config);
  // Makes the state folder writable for other users, a place where the copy must not be put
  // because it would hold the channel's token.
  ASSERT_EQ(::chmod(temp.state.c_str(), 0777), 0);
  auto saved = channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"open"})"));
  // Unlike a release that answers nonsense, a copy that cannot be made stops the save. The message
  // names the folder, so that the user can correct its permissions.
  EXPECT_EQ(saved,
            fail("无法创建配置校验副本，未保存: 目录 {} 可被其他用户写入", temp.state.string()));
  EXPECT_EQ(test::read_text(config), text);
  // The folder is examined before the release is started, so no validation is recorded.
  EXPECT_EQ(validations(), 0);
}

TEST_F(ReleaseCheck, the_banner_lists_what_only_the_release_refuses_and_asks_once_per_file) {
  use_release("2026.3.36");
  temp.write(temp.config_path(),
             R"({"channels":{"telegram":{"groups":{"*":{"requireMentions":true}}}}})");
  // Two rounds stand for opening the page twice on an unchanged file: the second must give the
  // same issues from the remembered verdict, which the count after the loop confirms.
  for (int page = 0; page < 2; ++page) {
    auto issues = get_config_issues();
    ASSERT_TRUE(issues.has_value()) << issues.error();
    // The schema knows nothing of this mistake, so the issue in the list comes from the release's
    // validation; `checked` says that the file was judged at all.
    EXPECT_TRUE(issues->checked);
    EXPECT_EQ(issues->release, "OpenClaw 2026.3.36 (test)");
    EXPECT_EQ(issues->issues,
              (std::vector<ConfigIssue>{{"channels.telegram.groups.*", kRefusedGroupKey}}));
  }
  EXPECT_EQ(validations(), 1);
}

// A section of thousands of wrong entries is refused one issue each: the
// banner and a refused save quote the first few, clipped, and count the rest.
TEST_F(ReleaseCheck, a_flood_of_long_refusals_stays_small_in_the_banner_and_the_refused_save) {
  constexpr int kIssues = 50'000;
  Json listed = Json::array();
  // The first issue alone has a path of over 100,000 characters, the rest are ordinary. This tries
  // both limits at once, the length of one issue and the number of them.
  for (int n = 0; n < kIssues; ++n)
    listed.push_back(
        {{"path", fmt::format("channels.flood.{}", n) + std::string(n == 0 ? 100'000 : 0, 'p')},
         {"message", std::string(200, 'm')}});
  // The null keeps the general answer an accepting one; the flood is printed only for a file that
  // contains the word "flood".
  use_release("2026.3.39", nullptr, Json{{"valid", false}, {"issues", listed}}.dump());

  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto saved =
      save_config(Json::parse(R"({"channels":{"telegram":{"botToken":"1:a"},"flood":{}}})"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("OpenClaw 不接受修改后的配置，未保存: channels.flood.0ppp"))
      << saved.error().substr(0, 200);
  // The quoted issues have a limit of their own, and the 100 bytes on top leave room for the fixed
  // words around them.
  EXPECT_LE(saved.error().size(), kQuotedOutputBytes + 100);

  // Written directly and not through a save, which would be refused, so that the banner has a file
  // the release does not accept.
  temp.write(temp.config_path(), R"({"channels":{"flood":{}}})");
  auto issues = get_config_issues();
  ASSERT_TRUE(issues.has_value()) << issues.error();
  auto answer = Json(*issues).dump();
  // The messages alone come to 50,000 × 200 = 10,000,000 characters, so an answer of at most 64
  // KiB shows that the list was cut before it was sent on.
  EXPECT_LE(answer.size(), std::size_t{64} * 1024);
  // 100 issues are kept and one closing entry stands for the others.
  ASSERT_EQ(issues->issues.size(), 101u);
  EXPECT_LE(issues->issues[0].path.size(), std::size_t{1100});
  EXPECT_EQ(issues->issues[1].path, "channels.flood.1");
  // The closing entry belongs to no place in the file, so its path is empty. It gives the number
  // left out, 50,000 − 100 = 49,900.
  EXPECT_EQ(issues->issues.back(),
            (ConfigIssue{"", fmt::format("另有 {} 项问题未列出", kIssues - 100)}));
}

}  // namespace
}  // namespace qm::commands::config
