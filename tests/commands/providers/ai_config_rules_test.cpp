// How the overview reads openclaw.json and the credential profiles.
#include <gtest/gtest.h>

#include "commands/providers/ai_config_rules.h"
#include "commands/providers/auth_profiles.h"

namespace qm::commands::providers {
namespace {

// Turns a record into text and back, so the cases compare the member names and values as they are
// written out, without regard to member order.
Json written(const auto& record) {
  OrderedJson ordered = record;
  return Json::parse(ordered.dump());
}

// A reference is either a text or an object whose primary member is a text. Anything else gives
// nullopt, and fallbacks are not used to fill in for a missing primary.
TEST(AiConfigRules, model_references_are_texts_or_primary_members) {
  Json document = {{"a", "openai/gpt-4o"},
                   {"b", {{"primary", "zai/glm-4"}, {"fallbacks", {"x/y"}}}},
                   {"c", {{"fallbacks", {"x/y"}}}},
                   {"d", ""},
                   {"e", 3},
                   {"f", {{"primary", 3}}}};
  EXPECT_EQ(model_primary_at(document, "/a"), "openai/gpt-4o");
  EXPECT_EQ(model_primary_at(document, "/b"), "zai/glm-4");
  EXPECT_EQ(model_primary_at(document, "/c"), std::nullopt);
  // An empty text is still a text: it comes back as it is and is not turned into nullopt.
  EXPECT_EQ(model_primary_at(document, "/d"), "");
  EXPECT_EQ(model_primary_at(document, "/e"), std::nullopt);
  EXPECT_EQ(model_primary_at(document, "/f"), std::nullopt);
  EXPECT_EQ(model_primary_at(document, "/missing"), std::nullopt);
}

TEST(AiConfigRules, model_records_take_only_well_typed_values) {
  struct Case {
    const char* name;
    Json element;
    Json expected;  // null: no record
  };
  // Only a text id is required, and an empty one will do: full_id is then just "openai/". A
  // missing input becomes text alone, while other missing members are written as null, which keeps
  // an explicit reasoning of false distinct from an absent one. In the full case the 3 drops out
  // of input, and maxTokens 4294967297, which is 2^32 + 1, comes out as 1, its low 32 bits.
  const Case cases[] = {
      {"not an object", "gpt", nullptr},
      {"numeric id", {{"id", 4}}, nullptr},
      {"no id", {{"name", "x"}}, nullptr},
      {"bare id",
       {{"id", ""}},
       {{"full_id", "openai/"},
        {"id", ""},
        {"name", ""},
        {"api_type", nullptr},
        {"context_window", nullptr},
        {"max_tokens", nullptr},
        {"input", {"text"}},
        {"reasoning", nullptr},
        {"managerTags", {"text"}},
        {"is_primary", false}}},
      {"full",
       {{"id", "gpt-4o"},
        {"name", "GPT-4o"},
        {"api", "openai-completions"},
        {"contextWindow", 200000},
        {"maxTokens", 4294967297ULL},
        {"input", {"text", "image", 3, "audio"}},
        {"reasoning", false}},
       {{"full_id", "openai/gpt-4o"},
        {"id", "gpt-4o"},
        {"name", "GPT-4o"},
        {"api_type", "openai-completions"},
        {"context_window", 200000},
        {"max_tokens", 1},
        {"input", {"text", "image", "audio"}},
        {"reasoning", false},
        {"managerTags", {"text", "image-understanding", "audio-transcription"}},
        {"is_primary", true}}},
  };
  for (const auto& c : cases) {
    // The primary model is the same for the whole table, so is_primary is true only where provider
    // and id join to "openai/gpt-4o".
    auto record = to_model_record(c.element, "openai", std::string("openai/gpt-4o"));
    if (c.expected.is_null()) {
      EXPECT_FALSE(record) << c.name;
      // There is no record to dereference below.
      continue;
    }
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(written(*record), c.expected) << c.name;
  }
  // A fraction type, a negative number and a digit text are not converted, even 200000.0 with its
  // whole value. Only the field is left empty; the record itself is still made.
  for (Json bad : {Json(200000.0), Json(-1), Json("200000")}) {
    auto record = to_model_record({{"id", "m"}, {"contextWindow", bad}}, "p", std::nullopt);
    EXPECT_EQ(record->context_window, std::nullopt) << bad;
  }
}

TEST(AiConfigRules, manager_tags_are_kept_or_derived_from_input) {
  // The id is added here because an element without one gives no record, and the result is
  // dereferenced unchecked. The element is taken by value, so the callers' literals can be
  // extended.
  auto tags = [](Json element) {
    element["id"] = "m";
    return to_model_record(element, "p", std::nullopt)->managerTags;
  };
  using Tags = std::vector<std::string>;
  EXPECT_EQ(tags({{"input", Json::array()}}), Tags{"text"});
  // The tags follow a fixed order and not that of the input: video comes first here, yet its tag
  // is last. The text tag is present although the input does not name it.
  EXPECT_EQ(tags({{"input", {"video", "image"}}}),
            (Tags{"text", "image-understanding", "video-understanding"}));
  // Tags already stored are taken as they are: neither text nor the image tag derived from input
  // is added to them.
  EXPECT_EQ(tags({{"managerTags", {"image-generation"}}, {"input", {"image"}}}),
            Tags{"image-generation"});
  // Without a single text among them the stored tags count as absent, and the input decides again.
  EXPECT_EQ(tags({{"managerTags", {1, 2}}, {"input", {"audio"}}}),
            (Tags{"text", "audio-transcription"}));
  EXPECT_EQ(tags({{"input", "image"}}), Tags{"text"});
  auto record = to_model_record({{"id", "m"}, {"input", Json::array()}}, "p", std::nullopt);
  // An empty list stays empty in the record, unlike a missing input, which becomes text. The tags
  // still fall back to text in both cases.
  EXPECT_EQ(record->input, Tags{});
}

TEST(AiConfigRules, keys_are_masked_by_bytes_on_character_boundaries) {
  // Up to eight bytes nothing is shown, since the first four and the last four would together be
  // the whole key. Nine is the shortest length with something left to hide.
  EXPECT_EQ(mask_api_key(""), "****");
  EXPECT_EQ(mask_api_key("12345678"), "****");
  EXPECT_EQ(mask_api_key("123456789"), "1234...6789");
  EXPECT_EQ(mask_api_key("sk-abcdefghijklmnop"), "sk-a...mnop");
  // "密" is three bytes: the cuts move to its start and never split it.
  auto masked = mask_api_key("ab密cdefg密h");
  // The text has 14 bytes. The first cut, at 4, falls inside the first "密" (bytes 2 to 4) and
  // moves back to 2, leaving "ab". The second, at 14 - 4 = 10, is already the start of the other
  // "密".
  EXPECT_EQ(masked, "ab...密h");
}

TEST(AiConfigRules, defaults_are_read_from_either_release_form) {
  Json document = {
      {"agents",
       {{"defaults",
         {{"model", {{"primary", "zai/glm-4"}}},
          {"imageModel", "zai/glm-4v"},
          {"mediaModels",
           {{"image", {{"primary", "zai/cogview"}, {"fallbacks", Json::array()}}},
            {"video", "zai/cogvideo"}}},
          {"models", {{"zai/glm-4", Json::object()}, {"openai/gpt-4o", Json::object()}}}}}}},
      {"tools",
       {{"media",
         {{"audio",
           {{"models", {{{"provider", "zai"}, {"model", "asr"}}, {{"provider", "x"}}}}}}}}}},
      {"tts", {{"provider", "edge"}, {"providers", {{"edge", {{"model", "v1"}}}}}}}};
  auto overview = overview_defaults(document);
  EXPECT_EQ(overview.primary_model, "zai/glm-4");
  EXPECT_EQ(overview.image_model, "zai/glm-4v");
  EXPECT_EQ(overview.image_generation_model, "zai/cogview");
  EXPECT_EQ(overview.video_generation_model, "zai/cogvideo");
  // The audio route stores provider and model apart; the overview joins them with a slash like the
  // other references.
  EXPECT_EQ(overview.audio_model, "zai/asr");
  EXPECT_EQ(overview.tts_provider, "edge");
  EXPECT_EQ(overview.tts_model, "v1");
  // The names are the keys of the models object in sorted order, although zai is declared first
  // above.
  EXPECT_EQ(overview.available_models, (std::vector<std::string>{"openai/gpt-4o", "zai/glm-4"}));

  // The older keys win where a file has both; a first audio route without a
  // model gives none even when a later one is complete; a TTS provider
  // without an entry has no model.
  document["agents"]["defaults"]["imageGenerationModel"] = {{"primary", "old/image"}};
  document["tools"]["media"]["audio"]["models"] = {{{"provider", "x"}},
                                                   {{"provider", "zai"}, {"model", "asr"}}};
  // This block takes the place of the top-level tts as a whole. Its provider openai has no entry,
  // and the model v1 of edge in the other block is not borrowed.
  document["messages"] = {{"tts", {{"provider", "openai"}}}};
  overview = overview_defaults(document);
  EXPECT_EQ(overview.image_generation_model, "old/image");
  EXPECT_EQ(overview.audio_model, std::nullopt);
  EXPECT_EQ(overview.tts_provider, "openai");
  EXPECT_EQ(overview.tts_model, std::nullopt);

  // Here models is a list where an object is expected. It yields no names and no error.
  auto empty = overview_defaults({{"agents", {{"defaults", {{"models", {"a/b"}}}}}}});
  EXPECT_TRUE(empty.available_models.empty());
  EXPECT_EQ(empty.primary_model, std::nullopt);
}

TEST(AiConfigRules, provider_records_take_the_api_type_from_the_first_model_that_has_one) {
  Json entry = {{"baseUrl", "https://api.example.com"},
                {"authHeader", true},
                {"models",
                 {{{"id", "a"}},
                  {{"id", "b"}, {"api", "anthropic-messages"}},
                  {{"id", 3}},
                  {{"id", "c"}, {"api", "openai-completions"}}}}};
  // The primary "acme/b" carries the provider name, so it is matched against the full id and not
  // the bare one.
  auto record = provider_record("acme", entry, std::string("sk-1234567890"), "acme/b");
  // Model a has no api and is passed over, b supplies the value, and the different one of c is not
  // looked at.
  EXPECT_EQ(record.api_type, "anthropic-messages");
  EXPECT_EQ(record.base_url, "https://api.example.com");
  EXPECT_EQ(record.auth_header, true);
  EXPECT_EQ(record.api_key_masked, "sk-1...7890");
  EXPECT_TRUE(record.has_api_key);
  // The model whose id is the number 3 is dropped, so four elements give three records and b stays
  // at index 1.
  ASSERT_EQ(record.models.size(), 3u);
  EXPECT_TRUE(record.models[1].is_primary);

  // An entry that is not an object still gives a record, so the provider stays visible. Its base
  // URL is then an empty text, not null.
  auto odd = provider_record("odd", "not an entry", std::nullopt, std::nullopt);
  EXPECT_EQ(written(odd), Json({{"name", "odd"},
                                {"base_url", ""},
                                {"api_type", nullptr},
                                {"auth_header", nullptr},
                                {"api_key", nullptr},
                                {"api_key_masked", nullptr},
                                {"has_api_key", false},
                                {"models", Json::array()}}));
}

TEST(AiConfigRules, profile_keys_are_found_by_normalised_provider_and_the_last_id_wins) {
  Json document = {
      {"profiles",
       {{"openai:work", {{"type", "api_key"}, {"key", " sk-work "}}},
        {"openai:zz", {{"type", "api_key"}, {"key", "sk-last"}}},
        {"mine", {{"type", "api_key"}, {"provider", "ZhiPu"}, {"apiKey", "zk"}}},
        {"blank:default", {{"type", "api_key"}, {"key", "  "}, {"apiKey", "fallback"}}},
        {"oauth:default", {{"type", "oauth"}, {"key", "no"}}},
        {"anthropic:default", {{"type", "api_key"}, {"provider", " "}, {"key", "ak"}}}}}};
  auto find = [&](std::string_view provider) {
    // The normaliser is handed in and applied to the names in the document as well as to the one
    // asked for: "ZhiPu" and "GLM" meet at "zai".
    return api_key_in_profiles(document, provider, normalize_auth_provider);
  };
  // Neither openai profile has a provider member, so the part of the id before the colon counts.
  // Both match, and "openai:zz" sorts after "openai:work".
  EXPECT_EQ(find("openai"), "sk-last");
  EXPECT_EQ(find("OpenAI"), "sk-last");
  EXPECT_EQ(find("zai"), "zk");
  EXPECT_EQ(find("GLM"), "zk");
  EXPECT_EQ(find("z.ai"), "zk");
  // A key member that is present decides alone, even when blank: apiKey is read only where key is
  // missing, as in "mine".
  EXPECT_EQ(find("blank"), std::nullopt);
  EXPECT_EQ(find("oauth"), std::nullopt);
  // A blank provider member counts as missing, so the name comes from the id "anthropic:default".
  EXPECT_EQ(find("anthropic"), "ak");
  EXPECT_EQ(api_key_in_profiles({{"profiles", "x"}}, "openai", normalize_auth_provider),
            std::nullopt);
}

TEST(AiConfigRules, the_debug_copy_hides_every_credential_and_keeps_the_rest) {
  // Some secrets sit under telling names such as apiKey or token, others under free names: a
  // custom header, variables directly in env and in env.vars, and a nested private_key. The free
  // ones can only be hidden by where they stand.
  Json document = {
      {"models",
       {{"providers",
         {{"openai",
           {{"apiKey", "sk-secret"},
            {"baseUrl", "https://api.openai.com/v1"},
            {"headers", {{"Authorization", "Bearer sk-secret"}, {"X-Custom-Auth", "hd-secret"}}},
            {"models", {{{"id", "gpt"}, {"maxTokens", 10}}}}}}}}}},
      {"gateway", {{"auth", {{"token", "gw-token"}, {"password", "pw"}}}}},
      {"channels",
       {{"feishu", {{"appSecret", "fs-secret"}, {"appId", "cli_1"}}},
        {"googlechat", {{"serviceAccount", {{"private_key", "pk-secret"}}}}}}},
      {"env", {{"ZHIPU", "zk-secret"}, {"vars", {{"OTHER", "o-secret"}}}}}};
  // Searching the whole dump finds a secret wherever it might survive. The short password is
  // searched with its quotes, so that only a complete value matches.
  auto text = redact_credentials(document).dump();
  for (const char* secret : {"sk-secret", "gw-token", "\"pw\"", "fs-secret", "zk-secret",
                             "o-secret", "hd-secret", "pk-secret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // maxTokens contains the word token but is no credential, so its number must survive.
  for (const char* kept : {"https://api.openai.com/v1", "cli_1", "\"maxTokens\":10"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
}

}  // namespace
}  // namespace qm::commands::providers
