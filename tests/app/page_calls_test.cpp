/*
 * Sends page messages as raw JSON text through parsing and dispatch, to check what happens when an
 * object gives a key twice. The messages have to be text, because a parsed document keeps just one
 * of the two values. Recorded supplies commands that read the real parameter records but only
 * count their runs and echo their input. A duplicate among the known keys of a typed record
 * refuses the call; elsewhere the last value wins or the key is skipped.
 */
#include "app/page_calls.h"

#include <future>

#include <gtest/gtest.h>

#include "commands/media/media_records.h"
#include "commands/providers/ai_config_records.h"

namespace qm::app {
namespace {

struct Answer {
  bool ok;
  std::string json;
};

// The page's message text through the bridge's own parse and dispatch.
Answer send(std::string_view message, const CommandRegistry& registry) {
  // The router gets a runner but no dialog or opener, since the messages here name no plugin
  // operation.
  PluginRouter router(PluginServices{.spawn = [](Task task) { task(); }});
  auto call = parse_page_call(message);
  // A message that cannot be parsed never reaches the router or the registry; its error becomes
  // the failed answer.
  if (!call) return {false, call.error()};
  std::promise<Answer> answer;
  dispatch_page_call(std::move(*call), CommandResponder([&](bool ok, std::string json) {
                       answer.set_value({ok, std::move(json)});
                     }),
                     router, registry);
  return answer.get_future().get();
}

// The parameters of the real commands, with bodies that only count their runs
// and show what they were given.
struct Recorded {
  int runs = 0;
  // The bodies capture this, so a copied or moved Recorded would go on counting in the original
  // object.
  CommandRegistry registry;
  Recorded()
      : registry(
            {
                command(
                    "save_provider",
                    [this](commands::providers::SaveProviderArgs provider) -> Result<Json> {
                      ++runs;
                      // The number of models shows that the list was read in full, without
                      // repeating the records.
                      return Json{{"provider", provider.provider_name},
                                  {"models", provider.models.size()}};
                    },
                    args<commands::providers::SaveProviderArgs>()),
                command(
                    "save_media_defaults",
                    [this](commands::media::MediaDefaultsArgs defaults) -> Result<Json> {
                      ++runs;
                      return Json(defaults.image_model.value_or(""));
                    },
                    args<commands::media::MediaDefaultsArgs>()),
                command(
                    "save_config",
                    [this](Json config) -> Result<Json> {
                      ++runs;
                      return config;
                    },
                    arg<Json>("config")),
            },
            [](Task task) { task(); }) {}
};

// The members of a minimal model without the braces, so a test can append further keys before
// closing the object.
constexpr std::string_view kModel = R"("id":"m","name":"M")";

// A non-empty top_keys must end in a comma, as "baseUrl" follows it directly. An empty models
// gives an empty list. Doubled braces are literal ones to fmt::format.
std::string provider_call(std::string_view top_keys, std::string_view models) {
  return fmt::format(
      R"({{"cmd":"save_provider","args":{{{}"baseUrl":"http://127.0.0.1:1","apiType":"openai-completions","models":[{}]}}}})",
      top_keys, models);
}

TEST(PageCalls, a_key_given_twice_in_a_typed_record_refuses_the_call_before_anything_runs) {
  struct Case {
    std::string message;
    std::string error;
  };
  // The error names the top-level parameter and then the repeated field, however deep it lies:
  // "input" given twice in the cost of the second model is reported under `models`.
  const Case cases[] = {
      {provider_call(R"("providerName":"a","providerName":"b",)", ""),
       "invalid args `providerName` for command `save_provider`: duplicate field `providerName`"},
      {provider_call(R"("providerName":"a",)",
                     fmt::format(R"({{{}}},{{"id":"x","id":"y","name":"N"}})", kModel)),
       "invalid args `models` for command `save_provider`: duplicate field `id`"},
      {provider_call(R"("providerName":"a",)",
                     fmt::format(R"({{{}}},{{{},"cost":{{"input":1,"output":2,"input":3}}}})",
                                 kModel, kModel)),
       "invalid args `models` for command `save_provider`: duplicate field `input`"},
      {R"({"cmd":"save_media_defaults","args":{"imageModel":"a/b","imageModel":"c/d"}})",
       "invalid args `imageModel` for command `save_media_defaults`: duplicate field `imageModel`"},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    auto answer = send(c.message, recorded.registry);
    EXPECT_FALSE(answer.ok) << c.message;
    EXPECT_EQ(answer.json, json_string_literal(c.error)) << c.message;
    // The first model is valid in two of the cases, yet the body must not run with part of the
    // list.
    EXPECT_EQ(recorded.runs, 0) << c.message;
    // The command table itself refuses the same way.
    EXPECT_EQ(send(c.message, command_registry()).json, json_string_literal(c.error)) << c.message;
  }
}

TEST(PageCalls, keys_given_twice_outside_typed_records_are_read_as_before) {
  struct Case {
    std::string message;
    std::string answer;
  };
  const Case cases[] = {
      // Untyped documents keep the last of the two, as they always did.
      {R"({"cmd":"save_config","args":{"config":{"gateway":{"port":1,"port":2}}}})",
       R"({"gateway":{"port":2}})"},
      {provider_call(R"("providerName":"a","agentId":{"x":1,"x":2},)", ""),
       R"({"models":0,"provider":"a"})"},
      // A key a record does not know is skipped, given once or twice.
      {provider_call(R"("providerName":"a",)",
                     fmt::format(R"({{{},"extra":1,"extra":2}})", kModel)),
       R"({"models":1,"provider":"a"})"},
      // The same key in different objects, and a model's key twice inside its
      // cost, which does not know it.
      {provider_call(R"("providerName":"a",)",
                     fmt::format(R"({{{},"cost":{{"name":1,"name":2}}}},{{{}}})", kModel, kModel)),
       R"({"models":2,"provider":"a"})"},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    auto answer = send(c.message, recorded.registry);
    EXPECT_TRUE(answer.ok) << c.message << ": " << answer.json;
    EXPECT_EQ(answer.json, c.answer) << c.message;
    // Accepted means run exactly once, with the answer showing which value was kept.
    EXPECT_EQ(recorded.runs, 1) << c.message;
  }
}

TEST(PageCalls, duplicate_keys_are_noted_with_the_pointer_of_their_object) {
  // Pointers follow JSON Pointer escaping: in the key "b/~" the slash becomes ~1 and the tilde ~0,
  // giving "/b~1~0". A pair is noted when the second key is read, so "j" comes before the "z"
  // inside its value, and the outer "a", whose object is the root with the empty pointer, comes
  // last.
  auto parsed = parse_json_noting_duplicate_keys(
      R"({"a":[0,{"k":1,"k":2}],"b/~":{"k":1,"j":{},"j":[{"z":0,"z":1}]},"a":null})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->duplicate_keys,
            (DuplicateKeys{{"/a/1", "k"}, {"/b~1~0", "j"}, {"/b~1~0/j/0", "z"}, {"", "a"}}));
}

}  // namespace
}  // namespace qm::app
