// How a saved provider is written into openclaw.json.
#include <functional>

#include <gtest/gtest.h>

#include "commands/providers/provider_save_rules.h"

namespace qm::commands::providers {
namespace {

// Only id and name are filled, so api, cost, limits and reasoning stay at ModelConfig's own
// defaults, and a case sets just what it is about: model("a") has the id "a" and the name "a
// name".
ModelConfig model(std::string id) {
  ModelConfig model;
  // The name must be built before the next line moves id away; the other way round it would be
  // made from a moved-from string.
  model.name = id + " name";
  model.id = std::move(id);
  return model;
}

SaveProviderArgs provider(std::string name, std::string base_url, std::string api_type,
                          std::vector<ModelConfig> models) {
  SaveProviderArgs args;
  args.provider_name = std::move(name);
  args.base_url = std::move(base_url);
  args.api_type = std::move(api_type);
  args.models = std::move(models);
  return args;
}

TEST(ProviderSaveRules, api_types_are_trimmed_lowered_and_mapped) {
  // Trimming and lowering go beyond ASCII: the ideographic space U+3000 is stripped and "Ä"
  // becomes "ä". A word without a mapping is passed on trimmed and lowered, as " Custom-Type "
  // shows, and an empty one stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {" OpenAI ", "openai-completions"},
      {"Bedrock-Converse-Stream", "openai-completions"},
      {"github-copilot", "openai-completions"},
      {"GEMINI", "google-generative-ai"},
      {"google", "google-generative-ai"},
      {"anthropic", "anthropic-messages"},
      {"openai-responses", "openai-responses"},
      {"openai-codex-responses", "openai-codex-responses"},
      {"Ollama", "ollama"},
      {" Custom-Type ", "custom-type"},
      {"ÄPI", "äpi"},
      {"", ""},
      {"\u3000anthropic\u3000", "anthropic-messages"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(normalize_model_api_type(given), expected) << given;
}

// OpenClaw refuses the whole file for a provider `api` it does not know, so the
// page's " OpenAI " must not be written as it came.
TEST(ProviderSaveRules, the_providers_api_is_a_word_openclaw_knows_for_a_provider) {
  // This mapping keeps more words than normalize_model_api_type does: "github-copilot" and
  // "bedrock-converse-stream" come back as they are here, while the model mapping turns both into
  // "openai-completions". Using one function in place of the other would change what is saved.
  const std::pair<const char*, const char*> cases[] = {
      {"OPENAI ", "openai-completions"},
      {"anthropic-messages", "anthropic-messages"},
      {"Gemini", "google-generative-ai"},
      {"github-copilot", "github-copilot"},
      {"bedrock-converse-stream", "bedrock-converse-stream"},
      {"azure-openai-responses", "azure-openai-responses"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(provider_api_type(given), expected) << given;
}

TEST(ProviderSaveRules, developer_role_compat_is_for_hosts_other_than_openais_own) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:11434/v1", true},
      {"my-llm.local:8000/v1", true},
      {"https://open.bigmodel.cn/api/paas/v4", true},
      {"https://API.OPENAI.COM/v1", false},
      {"api.openai.com/v1", false},
      {"", false},
      {"   ", false},
      {"https://", false},
      {"https:///v1", false},
      {"http://bad host/v1", false},
  };
  for (const auto& [base_url, expected] : cases)
    EXPECT_EQ(needs_developer_role_compat(base_url), expected) << base_url;
}

TEST(ProviderSaveRules, the_entry_is_built_from_the_arguments_alone) {
  auto with_everything = model("a");
  with_everything.api = "Anthropic";
  with_everything.input = {"text", "image"};
  with_everything.context_window = 200000;
  with_everything.max_tokens = 8192;
  with_everything.reasoning = false;
  with_everything.cost = ModelCostConfig{.input = 3};
  // An api set to "" is not the same as one never set: model b keeps its empty string in the
  // entry, while model c, whose api is unset, takes the provider's "openai-completions".
  auto empty_api = model("b");
  empty_api.api = "";
  auto args = provider(" MiniMax ", "api.minimaxi.com/v1", "OPENAI ",
                       {with_everything, empty_api, model("c")});
  // Compat is decided for each model by its resulting api: a speaks "anthropic-messages" and b has
  // an empty api, so neither gets it. Model c ends up with "openai-completions" on a host that is
  // not OpenAI's, and gets supportsDeveloperRole false.
  Json entry = provider_entry(args);
  Json zero_cost = {{"cacheRead", 0}, {"cacheWrite", 0}, {"input", 0}, {"output", 0}};
  Json expected = {
      {"baseUrl", "api.minimaxi.com/v1"},
      {"api", "openai-completions"},
      {"authHeader", true},
      {"models",
       {{{"id", "a"},
         {"name", "a name"},
         {"api", "anthropic-messages"},
         {"input", {"text", "image"}},
         {"contextWindow", 200000},
         {"maxTokens", 8192},
         {"reasoning", false},
         {"cost", {{"cacheRead", 0.0}, {"cacheWrite", 0.0}, {"input", 3.0}, {"output", 0.0}}}},
        {{"id", "b"}, {"name", "b name"}, {"api", ""}, {"input", {"text"}}, {"cost", zero_cost}},
        {{"id", "c"},
         {"name", "c name"},
         {"api", "openai-completions"},
         {"input", {"text"}},
         {"cost", zero_cost},
         {"compat", {{"supportsDeveloperRole", false}}}}}}};
  EXPECT_EQ(entry, expected);
  // Whole prices keep a fraction in the file, the absent cost is integers.
  EXPECT_NE(entry.dump().find("\"input\":3.0"), std::string::npos);
  // Json compares 0 and 0.0 as equal, so the comparison with the expected entry cannot tell the
  // two apart; only the dumped text can. The comma in the search string matters, since "0.0" would
  // also begin with "0".
  EXPECT_NE(entry.dump().find("\"cacheRead\":0,"), std::string::npos);
  EXPECT_FALSE(provider_entry(provider("minimax-cn", "", "openai", {})).contains("authHeader"));
}

// The page's values against a stored entry: only what differs from what it
// was shown is written; keys it does not show stay.
TEST(ProviderSaveRules, a_stored_entry_changes_only_where_the_page_changed_it) {
  // The stored entry has what the page cannot show or send back: a "document" modality, a
  // thinkingLevelMap, a cost tier, and a list element 7 that is no model at all. It also lacks an
  // api for the provider and for a, and a name for b.
  const Json stored = Json::parse(R"({
    "baseUrl": "https://api.example.com/v1", "authHeader": false, "headers": {"X-Org": "o"},
    "models": [
      {"id": "a", "name": "A", "input": ["text", "document"], "contextWindow": 1000,
       "thinkingLevelMap": {"low": "l"}, "cost": {"input": 1, "output": 2, "tier": 3}},
      7,
      {"id": "b", "api": "anthropic-messages"}]})");
  // These are the values of an unedited page, with its fill-ins for what is missing: b's name from
  // its id, reasoning false, an api for a. The merge must take them as unchanged and not write
  // them. Each case calls this afresh, so one edit cannot leak into the next.
  auto shown = [] {
    auto a = model("a");
    a.name = "A";
    a.api = "anthropic-messages";  // the page fills the provider's type in
    a.input = {"text"};
    a.context_window = 1000;
    a.reasoning = false;
    auto b = model("b");
    b.name = "b";
    b.api = "anthropic-messages";
    b.input = {"text"};
    b.reasoning = false;
    return provider("p", "https://api.example.com/v1", "anthropic-messages", {a, b});
  };
  using Edit = std::function<void(SaveProviderArgs&)>;
  struct Case {
    const char* name;
    Edit edit;
    // In a merge patch objects are merged but arrays are replaced whole, so a case that touches
    // one model has to spell out the entire models list, the 7 included.
    const char* expected_patch;  // merged into the stored entry
  };
  // A given price sets all four known prices at once: with input 5, the stored output 2 becomes
  // 0.0, while the unknown tier 3 stays. Without a given cost the stored one is left alone.
  const Case cases[] = {
      {"nothing", [](SaveProviderArgs&) {}, "{}"},
      {"the base URL", [](auto& p) { p.base_url = "http://10.0.0.2/v1"; },
       R"({"baseUrl": "http://10.0.0.2/v1"})"},
      {"a name, reasoning on, an image tag",
       [](auto& p) {
         p.models[0].name = "A+";
         p.models[0].reasoning = true;
         // The page sends no "document", yet the stored one survives in its place and only the new
         // tag is appended: text, document, image.
         p.models[0].input = {"text", "image"};
       },
       R"({"models": [{"id": "a", "name": "A+", "input": ["text", "document", "image"],
           "contextWindow": 1000, "thinkingLevelMap": {"low": "l"}, "reasoning": true,
           "cost": {"input": 1, "output": 2, "tier": 3}}, 7, {"id": "b", "api": "anthropic-messages"}]})"},
      {"a price given", [](auto& p) { p.models[0].cost = ModelCostConfig{.input = 5}; },
       R"({"models": [{"id": "a", "name": "A", "input": ["text", "document"], "contextWindow": 1000,
           "thinkingLevelMap": {"low": "l"}, "cost": {"input": 5.0, "output": 0.0, "cacheRead": 0.0,
           "cacheWrite": 0.0, "tier": 3}}, 7, {"id": "b", "api": "anthropic-messages"}]})"},
      {"a model dropped, one added",
       [](auto& p) {
         // The braces copy models[1] before the list is assigned, so reading from the list being
         // replaced is sound. In the result [b, 7, c] the 7 keeps its position, b moves up with
         // its stored fields, and c is written as a new model.
         p.models = {p.models[1], model("c")};
       },
       R"({"models": [{"id": "b", "api": "anthropic-messages"}, 7,
           {"id": "c", "name": "c name", "api": "anthropic-messages", "input": ["text"],
            "cost": {"cacheRead": 0, "cacheWrite": 0, "input": 0, "output": 0}}]})"},
      {"the provider's type",
       [](auto& p) {
         // Only the provider gains an api. Model a had none stored and its sent type equals the
         // provider's new one, so it still gets none; b keeps the "anthropic-messages" stored with
         // it.
         p.api_type = "openai";
         p.models[0].api = "openai";
       },
       R"({"api": "openai-completions"})"},
  };
  for (const auto& c : cases) {
    auto args = shown();
    c.edit(args);
    Json entry = stored;
    merge_provider_entry(entry, args);
    Json expected = stored;
    expected.merge_patch(Json::parse(c.expected_patch));
    EXPECT_EQ(entry, expected) << c.name << "\n" << entry.dump(2);
  }
  // An entry without a model list gets none from an empty list.
  Json bare = {{"baseUrl", "https://api.moonshot.cn/v1"}, {"apiKey", "${MOONSHOT_API_KEY}"}};
  // The arguments name the type "openai", but the entry has no api and gets none here either. The
  // apiKey reference also passes through untouched.
  Json merged = bare;
  merge_provider_entry(merged, provider("moonshot", "https://api.moonshot.cn/v1", "openai", {}));
  EXPECT_EQ(merged, bare);
}

TEST(ProviderSaveRules, a_key_is_replaced_only_by_a_new_one_and_never_lost) {
  const Json blank("  ");
  const Json stored("sk-in-file");
  const Json emptied("");
  const Json fresh("sk-new");
  const Json reference = {{"source", "env"}, {"provider", "default"}, {"id", "OPENAI_API_KEY"}};
  struct Case {
    const char* name;
    std::string_view new_key;
    bool found;
    const Json* old;
    config::KeyStore store;
    const Json* expected;  // null: no member
  };
  // An empty string in the entry stands for a key kept in the profiles. A usable key or a secret
  // reference in the file outlives a save without a new key, even when found is true; a blank or
  // absent one becomes "" only if found is true, and is otherwise left as it was.
  const Case cases[] = {
      {"new key to the profiles", "sk-new", false, &stored, config::KeyStore::kAgentProfiles,
       &emptied},
      {"new key into the entry", "sk-new", true, &stored, config::KeyStore::kConfigEntry, &fresh},
      {"key in the profiles", "", true, nullptr, config::KeyStore::kAgentProfiles, &emptied},
      {"key only in the file", "", true, &stored, config::KeyStore::kAgentProfiles, &stored},
      {"key in the file, profiles retired", "", true, &stored, config::KeyStore::kConfigEntry,
       &stored},
      {"secret reference", "", false, &reference, config::KeyStore::kAgentProfiles, &reference},
      {"blank passes on", "", false, &blank, config::KeyStore::kAgentProfiles, &blank},
      {"blank with a profile key", "", true, &blank, config::KeyStore::kAgentProfiles, &emptied},
      {"nothing anywhere", "", false, nullptr, config::KeyStore::kAgentProfiles, nullptr},
  };
  for (const auto& c : cases) {
    auto key = provider_key_rule(c.new_key, c.found, c.old, c.store);
    // The assertion ends the test on a mismatch, so past it an empty key means that no member was
    // expected.
    ASSERT_EQ(key.has_value(), c.expected != nullptr) << c.name;
    if (key) {
      EXPECT_EQ(*key, *c.expected) << c.name;
    }
  }
}

TEST(ProviderSaveRules, saving_prunes_only_the_models_the_save_dropped) {
  Json document = {
      {"agents",
       {{"defaults",
         {{"models",
           {{"openai/a", {{"alias", "A"}}},
            {"openai/c", Json::object()},
            {"openai/listed-elsewhere", {{"alias", "E"}}},
            {"OpenAI/d", Json::object()},
            {"anthropic/x", {{"alias", "X"}}}}}}}}},
      {"models", {{"providers", {{"openai", {{"headers", {{"X", "1"}}}, {"apiKey", "k"}}}}}}}};
  // The last argument lists the models the provider had before. Of a and c only a is still saved,
  // so openai/c goes, openai/a keeps its alias and openai/b is added empty. "listed-elsewhere" was
  // not in that list and "OpenAI/d" differs in case, so both stay.
  ASSERT_TRUE(put_provider(document, provider("openai", "", "openai", {model("a"), model("b")}),
                           {{"baseUrl", ""}}, {"a", "c"}));
  EXPECT_EQ(document["agents"]["defaults"]["models"],
            Json({{"openai/a", {{"alias", "A"}}},
                  {"openai/b", Json::object()},
                  {"openai/listed-elsewhere", {{"alias", "E"}}},
                  {"OpenAI/d", Json::object()},
                  {"anthropic/x", {{"alias", "X"}}}}));
  // The given entry replaces the old one whole, so headers and apiKey are gone. Keeping them is up
  // to whoever builds the entry, as merge_provider_entry does.
  EXPECT_EQ(document["models"]["providers"]["openai"], Json({{"baseUrl", ""}}));

  // With no models left, both former ones are pruned, and the alias of openai/a does not save it.
  ASSERT_TRUE(
      put_provider(document, provider("openai", "", "openai", {}), Json::object(), {"a", "b"}));
  EXPECT_EQ(document["agents"]["defaults"]["models"],
            Json({{"openai/listed-elsewhere", {{"alias", "E"}}},
                  {"OpenAI/d", Json::object()},
                  {"anthropic/x", {{"alias", "X"}}}}));
}

TEST(ProviderSaveRules, containers_are_made_where_missing_and_never_overwritten) {
  Json empty = Json::object();
  ASSERT_TRUE(put_provider(empty, provider("p", "", "t", {model("m")}), Json::object()));
  EXPECT_EQ(empty["agents"]["defaults"]["models"], Json({{"p/m", Json::object()}}));
  EXPECT_EQ(empty["models"]["providers"]["p"], Json::object());

  // The two nulls fare differently: a null top-level models is replaced by an object so the
  // provider can be stored, while a null agents.defaults.models stays null and simply gets no
  // entry.
  Json null_models = {{"agents", {{"defaults", {{"models", nullptr}}}}}, {"models", nullptr}};
  ASSERT_TRUE(put_provider(null_models, provider("p", "", "t", {model("m")}), Json::object()));
  EXPECT_TRUE(null_models["agents"]["defaults"]["models"].is_null());
  EXPECT_EQ(null_models["models"]["providers"]["p"], Json::object());

  struct Case {
    Json document;
    const char* error;
  };
  const Case refused[] = {
      {Json::array(), "openclaw.json 配置格式无效"},
      {{{"models", "x"}}, "models 配置格式无效"},
      {{{"models", {{"providers", {1}}}}}, "models.providers 配置格式无效"},
      {{{"agents", 1}}, "agents 配置格式无效"},
      {{{"agents", {{"defaults", "x"}}}}, "agents.defaults 配置格式无效"},
  };
  // Each case is copied because put_provider changes the document it is given; before keeps the
  // input for the failure messages.
  for (auto c : refused) {
    auto before = c.document;
    auto status = put_provider(c.document, provider("p", "", "t", {model("m")}), Json::object());
    ASSERT_FALSE(status) << before;
    EXPECT_EQ(status.error(), c.error) << before;
  }
  // Unlike the containers refused above, an agents.defaults.models of the wrong type does not fail
  // the save: the text stays and the model is not listed.
  Json odd_models = {{"agents", {{"defaults", {{"models", "x"}}}}}};
  ASSERT_TRUE(put_provider(odd_models, provider("p", "", "t", {model("m")}), Json::object()));
  EXPECT_EQ(odd_models["agents"]["defaults"]["models"], "x");
}

TEST(ProviderSaveRules, the_touch_stamp_is_utc_with_an_offset_and_a_trimmed_fraction) {
  using namespace std::chrono;
  sys_days day = year(2026) / 12 / 15;
  // The sum is cast to the system clock's own tick. The nanosecond case below needs a clock that
  // counts nanoseconds; a coarser one would cut off the final 1.
  auto at = [&](nanoseconds fraction) {
    return last_touched_at_text(time_point_cast<system_clock::duration>(
        day + hours(5) + minutes(7) + seconds(9) + fraction));
  };
  EXPECT_EQ(at(nanoseconds(0)), "2026-12-15T05:07:09+00:00");
  // The fraction is trimmed in groups of three digits, so 120 ms gives ".120" and not ".12", and a
  // zero fraction leaves out the point as well.
  EXPECT_EQ(at(milliseconds(120)), "2026-12-15T05:07:09.120+00:00");
  EXPECT_EQ(at(microseconds(120001)), "2026-12-15T05:07:09.120001+00:00");
  EXPECT_EQ(at(nanoseconds(120000001)), "2026-12-15T05:07:09.120000001+00:00");

  Json document = {{"meta", {{"lastTouchedVersion", "1"}}}};
  ASSERT_TRUE(touch_meta(document, system_clock::time_point(day)));
  EXPECT_EQ(document["meta"],
            Json({{"lastTouchedVersion", "1"}, {"lastTouchedAt", "2026-12-15T00:00:00+00:00"}}));
  // A meta that is not an object is refused with an error instead of being replaced.
  Json odd = {{"meta", 1}};
  EXPECT_EQ(touch_meta(odd, system_clock::now()).error(), "meta 配置格式无效");
}

}  // namespace
}  // namespace qm::commands::providers
