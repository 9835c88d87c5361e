// Choosing models and taking a provider out of the documents.
#include <gtest/gtest.h>

#include "commands/providers/auth_profiles.h"
#include "commands/providers/model_selection_rules.h"

namespace qm::commands::providers {
namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

// Only the first slash separates, so a model name may hold slashes itself: `openrouter/meta/llama`
// gives `openrouter` and `meta/llama`. Both parts are trimmed, and a part left blank yields no
// reference, which is why ` / ` fails like a missing slash.
TEST(ModelSelectionRules, references_split_at_the_first_slash_into_two_non_blank_parts) {
  EXPECT_EQ(split_model_ref(" openai / gpt-4o "), Split({"openai", "gpt-4o"}));
  EXPECT_EQ(split_model_ref("openrouter/meta/llama"), Split({"openrouter", "meta/llama"}));
  EXPECT_EQ(split_model_ref("openai/"), std::nullopt);
  EXPECT_EQ(split_model_ref("/gpt"), std::nullopt);
  EXPECT_EQ(split_model_ref("openai"), std::nullopt);
  EXPECT_EQ(split_model_ref(" / "), std::nullopt);
}

TEST(ModelSelectionRules, a_default_model_is_set_as_an_object_or_removed) {
  Json document = {{"agents", {{"defaults", {{"imageModel", {{"primary", "a/b"}, {"x", 1}}}}}}}};
  // The trimmed name replaces `primary` alone; the sibling member `x` has to survive.
  ASSERT_TRUE(set_agents_default_model(document, "imageModel", std::string(" zai/glm-4v ")));
  EXPECT_EQ(document["agents"]["defaults"]["imageModel"],
            Json({{"primary", "zai/glm-4v"}, {"x", 1}}));
  // A string of blanks means no model. The whole `imageModel` key goes then, `x` included, so that
  // no object without a primary stays behind.
  ASSERT_TRUE(set_agents_default_model(document, "imageModel", std::string("  ")));
  EXPECT_FALSE(document["agents"]["defaults"].contains("imageModel"));
  Json empty = Json::object();
  // Removing a model from an empty document still creates the `agents.defaults` containers, so a
  // removal can change a document that held no model.
  ASSERT_TRUE(set_agents_default_model(empty, "model", std::nullopt));
  EXPECT_EQ(empty, Json({{"agents", {{"defaults", Json::object()}}}}));
  Json odd = {{"agents", {{"defaults", 1}}}};
  EXPECT_EQ(set_agents_default_model(odd, "model", std::string("a/b")).error(),
            "agents.defaults 配置格式无效");
}

TEST(ModelSelectionRules, available_models_are_added_once_and_removed_by_exact_name) {
  Json document = Json::object();
  // The flag tells a real addition from a model that was already listed. Missing containers are
  // created on the way.
  EXPECT_EQ(add_available_model_to(document, "openai/gpt-4o"), true);
  EXPECT_EQ(add_available_model_to(document, "openai/gpt-4o"), false);
  EXPECT_EQ(document,
            Json({{"agents", {{"defaults", {{"models", {{"openai/gpt-4o", Json::object()}}}}}}}}));
  // Another case is another model here, so this call removes nothing.
  remove_available_model_from(document, "OpenAI/gpt-4o");
  EXPECT_EQ(document["agents"]["defaults"]["models"].size(), 1u);
  remove_available_model_from(document, "openai/gpt-4o");
  EXPECT_EQ(document["agents"]["defaults"]["models"], Json::object());
  // `models` is an array here, not an object keyed by model name: the removal must return without
  // failing, and adding must not report an addition.
  Json odd = {{"agents", {{"defaults", {{"models", {1, 2}}}}}}};
  remove_available_model_from(odd, "x");
  EXPECT_FALSE(add_available_model_to(odd, "x"));
}

// Setting the default also drops `primary` from the agents' model objects, whichever provider it
// names: `p/q` goes although the new model is `zai/glm-4`. What is left decides the rest: agent
// `b` keeps its fallbacks, while agent `a` has nothing left and loses the `model` key. A model
// given as plain text, as for `c`, is not touched.
TEST(ModelSelectionRules, the_primary_model_replaces_every_agents_own_primary) {
  Json document = {{"agents",
                    {{"defaults", {{"model", {{"primary", "old/m"}, {"fallbacks", {"x/y"}}}}}},
                     {"list",
                      {{{"id", "a"}, {"model", {{"primary", "p/q"}}}},
                       {{"id", "b"}, {"model", {{"primary", "p/q"}, {"fallbacks", {"r/s"}}}}},
                       {{"id", "c"}, {"model", "p/q"}},
                       {{"id", "d"}}}},
                     {"entries", {{"e", {{"model", {{"primary", "p/q"}}}}}}}}}};
  ASSERT_TRUE(set_primary_model_in(document, "zai/glm-4"));
  EXPECT_EQ(document["agents"]["defaults"]["model"],
            Json({{"primary", "zai/glm-4"}, {"fallbacks", {"x/y"}}}));
  EXPECT_EQ(document["agents"]["list"], Json({{{"id", "a"}},
                                              {{"id", "b"}, {"model", {{"fallbacks", {"r/s"}}}}},
                                              {{"id", "c"}, {"model", "p/q"}},
                                              {{"id", "d"}}}));
  // Agents held by name in the `entries` object follow the same rule as those in the `list` array.
  EXPECT_EQ(document["agents"]["entries"]["e"], Json::object());

  // The shape is kept: a default stored as plain text becomes the new text, not an object with a
  // primary. A number is neither shape and is refused.
  Json plain = {{"agents", {{"defaults", {{"model", "old/m"}}}}}};
  ASSERT_TRUE(set_primary_model_in(plain, "zai/glm-4"));
  EXPECT_EQ(plain["agents"]["defaults"]["model"], "zai/glm-4");
  Json odd = {{"agents", {{"defaults", {{"model", 3}}}}}};
  EXPECT_EQ(set_primary_model_in(odd, "zai/glm-4").error(), "agents.defaults.model 配置格式无效");
}

// Available models and agents' own primaries match the provider by exact case, the models under
// `defaults` in any case. Whole documents are compared, so a change in an unrelated member fails
// the row too.
TEST(ModelSelectionRules, removing_a_provider_follows_its_case_rules) {
  struct Case {
    const char* name;
    Json before;
    Json after;
  };
  const Json other_provider = {{"anthropic", {{"baseUrl", "b"}}}};
  // The slash belongs to the match for available models, hence `openaix/m` stays. A default whose
  // primary splits into provider and model goes whole, and ` openai / gpt-image ` matches once its
  // parts are trimmed. `openai/` has no model part, so only that `primary` goes: fallbacks keep
  // the object in place, and without them the `model` key goes as well.
  const Case cases[] = {
      {"entry and its available models, case-sensitively",
       {{"models",
         {{"providers", {{"openai", {{"baseUrl", "a"}}}, {"anthropic", {{"baseUrl", "b"}}}}}}},
        {"agents",
         {{"defaults",
           {{"models",
             {{"openai/gpt-4o", Json::object()},
              {"openai/o3", Json::object()},
              {"OpenAI/gpt-4o", Json::object()},
              {"openaix/m", Json::object()}}}}}}}},
       {{"models", {{"providers", other_provider}}},
        {"agents",
         {{"defaults",
           {{"models", {{"OpenAI/gpt-4o", Json::object()}, {"openaix/m", Json::object()}}}}}}}}},
      {"defaults that name it in any case go whole, fallbacks included",
       {{"agents",
         {{"defaults",
           {{"model", {{"primary", "OpenAI/gpt-4o"}, {"fallbacks", {"zai/glm"}}}},
            {"imageModel", {{"primary", " openai / gpt-image "}, {"fallbacks", {"x/y"}}}},
            {"imageGenerationModel", "openai/dall-e"},
            {"videoGenerationModel", {{"primary", "zai/cogvideo"}}},
            {"mediaModels",
             {{"image", {{"primary", "OPENAI/img"}}}, {"video", {{"primary", "zai/v"}}}}}}}}}},
       {{"agents",
         {{"defaults",
           {{"videoGenerationModel", {{"primary", "zai/cogvideo"}}},
            {"mediaModels", {{"video", {{"primary", "zai/v"}}}}}}}}}}},
      {"a primary that only starts with the provider is removed, never set to null",
       {{"agents", {{"defaults", {{"model", {{"primary", "openai/"}}}}}}}},
       {{"agents", {{"defaults", Json::object()}}}}},
      {"an odd primary keeps the model's other members",
       {{"agents", {{"defaults", {{"model", {{"primary", "openai/"}, {"fallbacks", {"a/b"}}}}}}}}},
       {{"agents", {{"defaults", {{"model", {{"fallbacks", {"a/b"}}}}}}}}}},
      {"agents' own primaries of the provider, case-sensitively",
       {{"agents",
         {{"list",
           {{{"id", "a"}, {"model", {{"primary", "openai/gpt"}}}},
            {{"id", "b"}, {"model", {{"primary", "openai/gpt"}, {"fallbacks", {"x/y"}}}}},
            {{"id", "c"}, {"model", {{"primary", "OpenAI/gpt"}}}},
            {{"id", "d"}, {"model", "openai/gpt"}}}},
          {"entries", {{"e", {{"model", {{"primary", "openai/gpt"}}}, {"name", "E"}}}}}}}},
       {{"agents",
         {{"list",
           {{{"id", "a"}},
            {{"id", "b"}, {"model", {{"fallbacks", {"x/y"}}}}},
            {{"id", "c"}, {"model", {{"primary", "OpenAI/gpt"}}}},
            {{"id", "d"}, {"model", "openai/gpt"}}}},
          {"entries", {{"e", {{"name", "E"}}}}}}}}},
      {"values of the wrong type are left alone",
       {{"models", {{"providers", {"openai"}}}},
        {"agents", {{"defaults", {{"models", "openai/x"}, {"model", 3}}}, {"list", "x"}}}},
       {{"models", {{"providers", {"openai"}}}},
        {"agents", {{"defaults", {{"models", "openai/x"}, {"model", 3}}}, {"list", "x"}}}}},
      {"an empty document stays empty", Json::object(), Json::object()},
  };
  for (const auto& c : cases) {
    Json document = c.before;
    remove_provider_from_config(document, "openai");
    EXPECT_EQ(document, c.after) << c.name;
  }
}

// A profile's `provider` member decides where it is given, otherwise the part of its id before the
// colon. `zhipu`, `glm` and `Z.AI` normalise to the same provider as `zai`, so `openai:default`
// matches through its `zhipu` member, while `zhipu-other` is compared as a whole name and does
// not.
TEST(ModelSelectionRules, a_providers_profiles_are_found_by_normalised_provider) {
  Json document = {{"profiles",
                    {{"zai:default", {{"type", "api_key"}, {"key", "1"}}},
                     {"glm:work", {{"type", "oauth"}}},
                     {"custom", {{"provider", " Z.AI "}, {"type", "api_key"}}},
                     {"zhipu-other:default", {{"type", "api_key"}}},
                     {"blank", {{"provider", " "}, {"type", "api_key"}}},
                     {"openai:default", {{"provider", "zhipu"}}}}},
                   {"version", 1}};
  std::vector<std::string> found;
  // Carries the walk from one call to the next, so it starts at 0 and is left alone in between. If
  // it did not move past each hit, the loop would find the same key forever.
  std::size_t position = 0;
  while (auto id = next_profile_key_of_provider(document["profiles"], "zhipu", position,
                                                normalize_auth_provider))
    found.push_back(*id);
  EXPECT_EQ(found,
            (std::vector<std::string>{"custom", "glm:work", "openai:default", "zai:default"}));

  // True means that at least one profile went. The repeated call below finds none left and answers
  // false.
  EXPECT_TRUE(remove_provider_profiles(document, "ZhiPu", normalize_auth_provider));
  EXPECT_EQ(document["profiles"], Json({{"zhipu-other:default", {{"type", "api_key"}}},
                                        {"blank", {{"provider", " "}, {"type", "api_key"}}}}));
  EXPECT_FALSE(remove_provider_profiles(document, "zhipu", normalize_auth_provider));
}

// A key counts only when the provider is followed by a slash, so the bare `openai` is skipped, and
// `anthropic/x` does not end the walk.
TEST(ModelSelectionRules, provider_model_keys_are_walked_in_key_order) {
  Json models = {{"openai/a", 1}, {"anthropic/x", 1}, {"openai/b", 1}, {"openai", 1}};
  std::vector<std::string> keys;
  std::size_t position = 0;
  while (auto key = next_provider_model_key(models, "openai", position)) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<std::string>{"openai/a", "openai/b"}));
}

}  // namespace
}  // namespace qm::commands::providers
