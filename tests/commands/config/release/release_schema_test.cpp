// The installed release's schema: learned once per release and kept in the
// cache folder, whatever else lies there counting as no cache, a cached one
// too costly to check with learned again; and its plug-in sections, where
// only the kinds of values are checked.
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json_schema.h"
#include "commands/config/release/config_schema_keys.h"
#include "commands/config/release/release_schema.h"
#include "support/bounded_wait.h"
#include "support/fake_release.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

TEST(SchemaCheck, sections_from_plugins_check_only_the_kinds_of_values) {
  const char* schema =
      R"({"type":"object","additionalProperties":false,"properties":{)"
      R"("channels":{"type":"object","additionalProperties":true,"properties":{)"
      R"("discord":{"type":"object","additionalProperties":false,"required":["token"],)"
      R"("properties":{"token":{"type":"string","minLength":3},"dmPolicy":{"enum":["open","pairing"]}}}}},)"
      R"("tools":{"type":"object","additionalProperties":false,"properties":{"profile":{"enum":["full"]}}}}})";
  struct Case {
    const char* what;
    const char* document;
    std::vector<SchemaIssue> expected;
  };
  const Case cases[] = {
      {"keys and values a newer plug-in may take",
       R"({"channels":{"discord":{"dmPolicy":"later","newKey":1,"token":"x"}}})",
       {}},
      {"a channel the schema does not know", R"({"channels":{"wecom":{"a":1}}})", {}},
      {"a required key a newer plug-in may not need", R"({"channels":{"discord":{}}})", {}},
      {"a token of the wrong kind",
       R"({"channels":{"discord":{"token":12345}}})",
       {{"channels.discord.token", "Invalid input: expected string, received number"}}},
      {"a section of its own elsewhere",
       R"({"tools":{"profile":"x","y":1}})",
       {{"tools.profile", R"(Invalid input (allowed: "full"))"},
        {"tools", R"(Unrecognized key: "y")"}}},
      {"an unknown key at the top",
       R"({"channel":{}})",
       {{"<root>", R"(Unrecognized key: "channel")"}}},
  };
  SchemaCheckOptions options{.types_only = plugin_schema_sections()};
  for (const auto& c : cases)
    EXPECT_EQ(schema_issues(Json::parse(schema), Json::parse(c.document), options), c.expected)
        << c.what;
}

Json strict_tools_schema() {
  return Json::parse(R"({"type":"object","additionalProperties":false,"properties":{
    "tools":{"type":"object","additionalProperties":false,"properties":{"profile":{"type":"string"}}}}})");
}

TEST(SchemaCheck, the_installed_release_schema_is_learned_once_and_kept) {
  test::TempHome temp;
  EXPECT_EQ(openclaw_config_issues(Json::object()), std::nullopt) << "no release installed";

  test::use_release(temp, "2026.3.1", strict_tools_schema());
  auto issues = openclaw_config_issues(Json{{"tools", {{"bogus", true}}}});
  ASSERT_TRUE(issues.has_value());
  EXPECT_EQ(*issues, (std::vector<ConfigIssue>{{"tools", R"(Unrecognized key: "bogus")"}}));
  auto cached = test::read_json(temp.state / "cache" / "openclaw-config-schema.json");
  EXPECT_EQ(cached["version"], "OpenClaw 2026.3.1 (test)");
  EXPECT_EQ(cached["schema"], slim_json_schema(strict_tools_schema()));

  // The same release answers no more schemas: the one learned stays in use.
  temp.use_scenario(
      {{"rules", {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.1 (test)\n"}}}}});
  EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"profile", 1}}}}),
            (std::vector<ConfigIssue>{
                {"tools.profile", "Invalid input: expected string, received number"}}));
  int schema_runs = 0;
  for (const auto& record : temp.records())
    if (record.dump().find("\"schema\"") != std::string::npos) ++schema_runs;
  EXPECT_EQ(schema_runs, 1);
}

// A save asks for the check and the key tree: a release that cannot give its
// schema (one that hangs on a FIFO in its state folder takes the whole time
// limit) is asked once, not twice a save.
TEST(SchemaCheck, a_release_without_a_schema_is_not_judged_and_asked_once) {
  {
    test::TempHome temp;
    temp.install_managed_fake();
    temp.use_scenario(
        {{"rules",
          {{{"args", {"--version"}}, {"stdout", "OpenClaw 2026.3.2 (test)\n"}},
           {{"args", {"config", "schema"}}, {"stdout", "Config invalid\n"}, {"exit", 1}}}}});
    for (int save = 0; save < 2; ++save) {
      EXPECT_EQ(openclaw_config_issues(Json{{"anything", 1}}), std::nullopt);
      EXPECT_EQ(openclaw_schema_has_key({"tools", "profile"}), std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(temp.state / "cache" / "openclaw-config-schema.json"));
    int schema_runs = 0;
    for (const auto& record : temp.records())
      if (record["argv"] == Json::array({"config", "schema"})) ++schema_runs;
    EXPECT_EQ(schema_runs, 1);
  }

  // Another release is asked.
  test::TempHome temp;
  test::use_release(temp, "2026.3.21", strict_tools_schema());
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
  other.write(
      other.state / "cache" / "openclaw-config-schema.json",
      Json{{"version", "OpenClaw 2026.3.3 (test)"}, {"schema", strict_tools_schema()}}.dump());
  EXPECT_EQ(openclaw_config_issues(Json{{"gateway", Json::object()}}), std::nullopt);
}

// What is put in place of the cache (a FIFO, a link, a file far larger than
// any schema, a schema far beyond any release's) is no cache: the release is
// asked, and its schema written as a file of the manager's own in that place.
TEST(SchemaCheck, an_odd_cache_file_counts_as_none_and_the_release_is_asked_again) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& cache, const fs::path& outside)> plant;
  };
  // A cache that lets everything through, were it used.
  auto lenient = [](const std::string& version, std::size_t padding) {
    return Json{{"version", "OpenClaw " + version + " (test)"},
                {"schema", {{"type", "object"}}},
                {"padding", std::string(padding, ' ')}}
        .dump();
  };
  auto planted = [](const std::string& version, const Json& schema) {
    return Json{{"version", "OpenClaw " + version + " (test)"}, {"schema", schema}}.dump();
  };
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
         std::ofstream(cache) << lenient("2026.3.5" + std::to_string(n), kCachedSchemaLimitBytes);
       }},
      // Schemas small enough to read, but far beyond any release's.
      {"a pattern of 50,000 nested groups",
       [&](const fs::path& cache, const fs::path&) {
         auto pattern = std::string(50'000, '(') + ".*" + std::string(50'000, ')');
         std::ofstream(cache) << planted(
             "2026.3.5" + std::to_string(n),
             {{"type", "object"}, {"propertyNames", {{"pattern", pattern}}}});
       }},
      {"a schema nested 100 deep",
       [&](const fs::path& cache, const fs::path&) {
         Json deep = Json::object();
         for (int level = 0; level < 100; ++level) deep = Json{{"x-nested", deep}};
         deep["type"] = "object";
         std::ofstream(cache) << planted("2026.3.5" + std::to_string(n), deep);
       }},
      {"a schema of a million values",
       [&](const fs::path& cache, const fs::path&) {
         Json many = {{"type", "object"}, {"x-values", Json(std::vector<int>(1'000'000, 0))}};
         std::ofstream(cache) << planted("2026.3.5" + std::to_string(n), many);
       }},
  };
  for (const auto& c : cases) {
    test::TempHome temp;
    auto version = "2026.3.5" + std::to_string(++n);
    test::use_release(temp, version, strict_tools_schema());
    auto cache = temp.state / "cache" / "openclaw-config-schema.json";
    auto outside = temp.root / "outside.json";
    fs::create_directories(cache.parent_path());
    c.plant(cache, outside);
    auto outside_before = fs::exists(outside) ? test::read_text(outside) : "";

    auto issues = test::without_waiting_on({cache}, [] {
      return openclaw_config_issues(Json{{"tools", {{"bogus", true}}}});
    });
    EXPECT_EQ(issues, (std::vector<ConfigIssue>{{"tools", R"(Unrecognized key: "bogus")"}}))
        << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache))) << c.what;
    EXPECT_EQ(test::read_json(cache)["schema"], slim_json_schema(strict_tools_schema())) << c.what;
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
    defs[fmt::format("l{}", level)] = {{"anyOf", {{{"$ref", next}}, {{"$ref", next}}}}};
  }
  defs[fmt::format("l{}", levels)] = {{"type", "string"}};
  return {
      {"type", "object"}, {"$defs", defs}, {"properties", {{"tools", {{"$ref", "#/$defs/l0"}}}}}};
}

// A schema planted in the cache folder whose check or key tree would take
// hours is given up at a bound, and the release's own learned in its place.
// (Without the bound, CTest's time limit ends this test.)
TEST(SchemaCheck, a_cached_schema_too_costly_to_check_with_is_learned_again) {
  const bool keys_first[] = {false, true};
  int n = 0;
  for (bool keys : keys_first) {
    test::TempHome temp;
    auto version = "2026.3.6" + std::to_string(++n);
    test::use_release(temp, version, strict_tools_schema());
    auto cache = temp.state / "cache" / "openclaw-config-schema.json";
    temp.write(cache,
               Json{{"version", "OpenClaw " + version + " (test)"}, {"schema", doubling_schema(40)}}
                   .dump());
    if (keys) {
      EXPECT_EQ(openclaw_schema_has_key({"tools", "profile"}), true);
    }
    EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"bogus", true}}}}),
              (std::vector<ConfigIssue>{{"tools", R"(Unrecognized key: "bogus")"}}))
        << "keys first: " << keys;
    EXPECT_EQ(test::read_json(cache)["schema"], slim_json_schema(strict_tools_schema()));
    int schema_runs = 0;
    for (const auto& record : temp.records())
      if (record["argv"] == Json::array({"config", "schema"})) ++schema_runs;
    EXPECT_EQ(schema_runs, 1) << "keys first: " << keys;
  }
  // The release's own schema is what it is: a document it cannot check in
  // time goes unjudged, and the release is not asked for it again.
  test::TempHome temp;
  test::use_release(temp, "2026.3.69", doubling_schema(40));
  EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"bogus", true}}}}), std::nullopt);
  EXPECT_EQ(openclaw_config_issues(Json{{"tools", {{"bogus", true}}}}), std::nullopt);
  int schema_runs = 0;
  for (const auto& record : temp.records())
    if (record["argv"] == Json::array({"config", "schema"})) ++schema_runs;
  EXPECT_EQ(schema_runs, 1);
}

}  // namespace
}  // namespace qm::commands::config
