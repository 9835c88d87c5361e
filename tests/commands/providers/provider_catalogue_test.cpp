/*
 * Runs the two provider commands through the command registry and compares the JSON they answer
 * with the expected catalogue. Small helpers turn a command name into its text, then into a
 * document, and pick a provider or model row out of it. One test walks the whole catalogue for its
 * rules and totals; the others pin chosen records, derive the older command's answer from the
 * newer one's, and check the log lines and the lookup by id. The documents are parsed as ordered
 * JSON because key order is part of what is compared.
 */
#include "commands/providers/provider_catalogue.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "support/log_capture.h"

namespace qm::commands::providers {
namespace {

// Looks the command up by name and takes the text from what `run` returns. A missing command or a
// failed run is recorded as a test failure and gives an empty string, so the caller goes on
// instead of reading through a null entry.
std::string answer_of(std::string_view command) {
  const auto* entry = app::command_registry().find(command);
  EXPECT_NE(entry, nullptr) << command;
  if (entry == nullptr) return {};
  // The commands tested here answer through their return value, so the responder they are handed
  // discards whatever it gets.
  app::CommandCall call{.responder = app::CommandResponder([](bool, std::string) {})};
  auto answer = entry->run(call);
  EXPECT_TRUE(answer.has_value()) << command;
  return answer.value_or("");
}

// Text that is not JSON, such as the empty string after a failed command, makes the parse throw
// and ends the test there.
OrderedJson answer_json(std::string_view command) {
  return OrderedJson::parse(answer_of(command));
}

std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The result refers into `answer`, which must therefore outlive it; passing a temporary would
// leave it dangling. An unknown id records a failure.
const OrderedJson& provider(const OrderedJson& answer, std::string_view id) {
  for (const auto& entry : answer)
    if (entry["id"] == id) return entry;
  ADD_FAILURE() << "no provider " << id;
  // Static, because a reference to it leaves the function.
  static const OrderedJson none;
  return none;
}

// Works like `provider`, one level down. Model ids are unique only within a provider, so the
// lookup starts from a provider's entry: `glm-5` exists under both `qwen` and `zai`.
const OrderedJson& model(const OrderedJson& provider_entry, std::string_view id) {
  for (const auto& entry : provider_entry["suggested_models"])
    if (entry["id"] == id) return entry;
  ADD_FAILURE() << "no model " << id;
  static const OrderedJson none;
  return none;
}

TEST(ProviderCatalogue, answers_fourteen_providers_in_order_with_seventy_nine_models) {
  OrderedJson answer = answer_json("get_official_providers");
  ASSERT_TRUE(answer.is_array());

  // Order matters as well as the counts, which add up to the 79 checked at the end. A model added
  // to the catalogue changes its provider's number here and the totals below.
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"anthropic", 2}, {"openai", 10},    {"google", 8},  {"moonshot", 5}, {"qwen", 15},
      {"deepseek", 4},  {"zai", 13},       {"minimax", 5}, {"xai", 6},      {"mistral", 3},
      {"venice", 2},    {"openrouter", 1}, {"ollama", 3},  {"lmstudio", 2}};
  std::vector<std::pair<std::string, size_t>> found;
  size_t models = 0, reasoning = 0, without_context = 0, without_max = 0;
  for (const auto& entry : answer) {
    found.emplace_back(entry["id"], entry["suggested_models"].size());
    // Comparing the full key list catches a missing, an additional and a moved key alike.
    EXPECT_EQ(keys_of(entry),
              (std::vector<std::string>{"id", "name", "icon", "default_base_url", "api_type",
                                        "suggested_models", "requires_api_key", "docs_url"}));
    EXPECT_EQ(entry["requires_api_key"], entry["id"] != "ollama" && entry["id"] != "lmstudio")
        << entry["id"];
    EXPECT_TRUE(entry["default_base_url"].is_string()) << entry["id"];
    EXPECT_TRUE(entry["docs_url"].get<std::string>().starts_with("https://docs.openclaw.ai/"));

    std::vector<std::string> recommended;
    // Made anew for each provider, since the same model id may appear under two of them. `insert`
    // reports false for an id already seen.
    std::set<std::string> ids;
    for (const auto& row : entry["suggested_models"]) {
      ++models;
      EXPECT_EQ(keys_of(row), (std::vector<std::string>{
                                  "id", "name", "description", "context_window", "max_tokens",
                                  "input", "reasoning", "managerTags", "recommended"}));
      EXPECT_TRUE(ids.insert(row["id"]).second)
          << "twice under " << entry["id"] << ": " << row["id"];
      EXPECT_TRUE(row["reasoning"].is_boolean()) << row["id"];
      EXPECT_TRUE(row["description"].is_string()) << row["id"];
      EXPECT_FALSE(row["input"].empty()) << row["id"];
      EXPECT_FALSE(row["managerTags"].empty()) << row["id"];
      // A model sets no maximum output without a context window, and never 0.
      if (row["context_window"].is_null()) {
        EXPECT_TRUE(row["max_tokens"].is_null()) << row["id"];
      }
      EXPECT_NE(row["context_window"], 0);
      EXPECT_NE(row["max_tokens"], 0);
      // Each comparison adds 1 when it holds and 0 otherwise.
      reasoning += row["reasoning"] == true;
      without_context += row["context_window"].is_null();
      without_max += row["max_tokens"].is_null();
      if (row["recommended"] == true) recommended.push_back(row["id"]);
    }
    const std::string first = entry["suggested_models"][0]["id"];
    // Each provider recommends exactly one model. It is the first of its list except under
    // `openai`, where it is `gpt-5.5` by name.
    EXPECT_EQ(recommended,
              std::vector<std::string>{entry["id"] == "openai" ? std::string("gpt-5.5") : first})
        << entry["id"];
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(models, 79u);
  EXPECT_EQ(reasoning, 34u);
  // A row without a context window has no maximum output either, so these 30 are among the 37
  // below. The other 7 have a context window but no maximum, like both Venice rows with 256000 and
  // 32000.
  EXPECT_EQ(without_context, 30u);
  EXPECT_EQ(without_max, 37u);
}

// Comparing dumped text pins key order, nulls and the exact wording together, where single field
// checks would miss an additional member.
TEST(ProviderCatalogue, records_hold_the_catalogue_values_exactly) {
  OrderedJson answer = answer_json("get_official_providers");
  // Whole providers: two-code-point icons, a context window without maximum
  // output, a local server without a key and a model id with a publisher prefix.
  EXPECT_EQ(
      provider(answer, "venice").dump(),
      R"js({"id":"venice","name":"Venice AI","icon":"🏛️","default_base_url":"https://api.venice.ai/api/v1","api_type":"openai-completions","suggested_models":[{"id":"qwen3-coder-480b-a35b-instruct","name":"Qwen3 Coder 480B","description":"Venice 文档中的隐私优先代码模型。","context_window":256000,"max_tokens":null,"input":["text"],"reasoning":false,"managerTags":["text"],"recommended":true},{"id":"qwen3-4b","name":"Venice Small (Qwen3 4B)","description":"更快更轻量。","context_window":32000,"max_tokens":null,"input":["text"],"reasoning":false,"managerTags":["text"],"recommended":false}],"requires_api_key":true,"docs_url":"https://docs.openclaw.ai/providers/venice"})js");
  EXPECT_EQ(
      provider(answer, "lmstudio").dump(),
      R"js({"id":"lmstudio","name":"LM Studio","icon":"💻","default_base_url":"http://localhost:1234/v1","api_type":"openai-completions","suggested_models":[{"id":"qwen/qwen3.5-9b","name":"Qwen 3.5 9B","description":"LM Studio 文档默认示例。","context_window":null,"max_tokens":null,"input":["text"],"reasoning":false,"managerTags":["text"],"recommended":true},{"id":"qwen/qwen3-coder-next","name":"Qwen 3 Coder Next","description":"适合代码任务。","context_window":null,"max_tokens":null,"input":["text"],"reasoning":false,"managerTags":["text"],"recommended":false}],"requires_api_key":false,"docs_url":"https://docs.openclaw.ai/providers/lmstudio"})js");
  // Rows whose lists break the pattern of their neighbours.
  EXPECT_EQ(
      model(provider(answer, "google"), "gemini-2.5-flash-native-audio-preview-12-2025").dump(),
      R"js({"id":"gemini-2.5-flash-native-audio-preview-12-2025","name":"Gemini 2.5 Flash Native Audio Preview","description":"OpenClaw 上游 Google 实时语音模型。","context_window":null,"max_tokens":null,"input":["audio","text"],"reasoning":false,"managerTags":["realtime-voice"],"recommended":false})js");
  EXPECT_EQ(model(provider(answer, "openai"), "gpt-4o-transcribe")["managerTags"],
            OrderedJson({"audio-transcription", "realtime-transcription"}));
  EXPECT_EQ(model(provider(answer, "minimax"), "image-01")["managerTags"],
            OrderedJson({"image-generation"}));
  // The same model id carries values of its own under each provider, so the `qwen` and `zai` rows
  // of `glm-5` are checked separately.
  EXPECT_EQ(model(provider(answer, "qwen"), "glm-5")["context_window"], 202752);
  EXPECT_EQ(model(provider(answer, "zai"), "glm-5")["max_tokens"], 131100);

  // Provider rows that differ from their neighbours, and the icons' lengths.
  EXPECT_EQ(provider(answer, "zai")["docs_url"], "https://docs.openclaw.ai/providers/glm");
  // This address ends at the port, while the other local server, `lmstudio`, has `/v1` behind it.
  EXPECT_EQ(provider(answer, "ollama")["default_base_url"], "http://127.0.0.1:11434");
  EXPECT_EQ(provider(answer, "ollama")["api_type"], "ollama");
  EXPECT_EQ(provider(answer, "qwen")["default_base_url"],
            "https://dashscope-intl.aliyuncs.com/compatible-mode/v1");
  for (const auto& entry : answer) {
    const std::string& icon = entry["icon"].get_ref<const std::string&>();
    // Lengths are UTF-8 bytes, not characters. An emoji outside the basic plane takes 4 bytes, and
    // a variation selector after it takes 3 more, which makes 7 for the Venice icon. A lost
    // selector would look almost the same on screen but fails here.
    size_t bytes = entry["id"] == "mistral" || entry["id"] == "venice" ? 7
                   : entry["id"] == "xai"                              ? 3
                                                                       : 4;
    EXPECT_EQ(icon.size(), bytes) << entry["id"];
  }
}

// The expected answer is built from the newer command's, so the two cannot drift apart when the
// catalogue changes. It renames `suggested_models` to `models`, leaves out `api_type` and
// `docs_url`, and cuts each model down to four members. The order of the pairs below is the order
// of the keys compared.
TEST(ProviderCatalogue, older_command_answers_the_same_catalogue_reduced) {
  OrderedJson full = answer_json("get_official_providers");
  OrderedJson legacy = answer_json("get_ai_providers");
  OrderedJson reduced = OrderedJson::array();
  for (const auto& entry : full) {
    OrderedJson models = OrderedJson::array();
    for (const auto& row : entry["suggested_models"])
      models.push_back({{"id", row["id"]},
                        {"name", row["name"]},
                        {"description", row["description"]},
                        {"recommended", row["recommended"]}});
    reduced.push_back({{"id", entry["id"]},
                       {"name", entry["name"]},
                       {"icon", entry["icon"]},
                       {"default_base_url", entry["default_base_url"]},
                       {"models", models},
                       {"requires_api_key", entry["requires_api_key"]}});
  }
  // Equal as ordered documents: the same keys in the same order, nothing more.
  EXPECT_EQ(legacy.dump(), reduced.dump());
}

TEST(ProviderCatalogue, calls_log_their_lines_and_answer_identical_text) {
  testing::LogCapture capture(log::kConfig);
  std::string first = answer_of("get_official_providers");
  EXPECT_EQ(answer_of("get_official_providers"), first);
  answer_of("get_ai_providers");
  // The newer command runs twice and the older one once, yet both of these lines appear 3 times:
  // the older command logs them too, besides its own line.
  EXPECT_EQ(capture.count("info\t[官方 Provider] 获取官方 Provider 预设列表...\n"), 3);
  EXPECT_EQ(capture.count("info\t[官方 Provider] ✓ 返回 14 个官方 Provider 预设\n"), 3);
  EXPECT_EQ(capture.count("info\t[AI Provider] 获取支持的 AI Provider 列表（旧版）...\n"), 1);
}

TEST(ProviderCatalogue, finds_a_preset_by_id_ignoring_case) {
  const std::map<std::string, std::string> cases = {
      {"openai", "openai"}, {"OpenAI", "openai"}, {"LMStudio", "lmstudio"}};
  for (const auto& [asked, found] : cases) {
    const ProviderPreset* preset = find_provider_preset(asked);
    ASSERT_NE(preset, nullptr) << asked;
    // The preset carries the catalogue's spelling, not the one asked for.
    EXPECT_EQ(preset->id, found);
  }
  // Apart from case the id must match in full: a prefix such as `open` finds nothing, and the
  // blank after `openai ` is not trimmed.
  for (std::string_view asked : {"", "open", "openai ", "custom"})
    EXPECT_EQ(find_provider_preset(asked), nullptr) << asked;
}

}  // namespace
}  // namespace qm::commands::providers
