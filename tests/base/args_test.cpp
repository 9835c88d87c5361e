// Records that travel both ways: the writer and the reader come from one
// declaration, so what one side writes the other reads back unchanged.
#include "base/args.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Serves as the nested record: AgentForm holds it as an optional and JobForm holds a list of it,
// so the tests reach it both ways. The defaulted == compares member by member, which lets a record
// that was read be checked against the original in one step.
struct ModelChoice {
  std::string model_id;
  std::optional<std::int32_t> max_tokens;
  bool operator==(const ModelChoice&) const = default;
};
// kCamel spells model_id as modelId, and the one declaration serves reading and writing alike.
QM_RECORD_ARGS(ModelChoice, kCamel, model_id, max_tokens)

struct AgentForm {
  std::string agent_id;
  std::optional<std::string> display_name;
  std::vector<std::string> tool_names;
  std::optional<ModelChoice> fallback_model;
  bool operator==(const AgentForm&) const = default;
};
// The order of the names here decides the order of the written keys, so moving one changes the
// texts expected below even if the struct stays as it is.
QM_RECORD_ARGS(AgentForm, kCamel, agent_id, display_name, tool_names, fallback_model)

struct ChannelForm {
  std::string app_id;
  std::optional<std::string> domain;
  bool operator==(const ChannelForm&) const = default;
};
// kVerbatim keeps app_id as it is spelled, where kCamel would give appId.
QM_RECORD_ARGS(ChannelForm, kVerbatim, app_id, domain)

template <class T>
std::string written(const T& record) {
  // The expected order agentId, displayName, toolNames, fallbackModel is not alphabetical, so the
  // record has to pass through a JSON type that keeps insertion order.
  OrderedJson json = record;
  return to_json_text(json);
}

template <class T>
Result<T> read_back(std::string_view text) {
  // The decoder's error comes back unchanged in the Result, which is how the tests can compare
  // whole messages such as "missing field `agentId`".
  return ArgDecoder<T>::decode(QM_TRY(parse_json(text)));
}

TEST(RecordArgs, a_record_reads_back_what_it_wrote_with_keys_in_member_order) {
  struct Case {
    AgentForm record;
    std::string text;
  };
  const Case cases[] = {
      {{.agent_id = "main",
        .display_name = "主助手",
        .tool_names = {"exec", "read"},
        .fallback_model = ModelChoice{.model_id = "gpt", .max_tokens = 4096}},
       R"({"agentId":"main","displayName":"主助手","toolNames":["exec","read"],)"
       R"("fallbackModel":{"modelId":"gpt","maxTokens":4096}})"},
      // Empty optionals, also inside a nested record, are written as null.
      {{.agent_id = "main", .fallback_model = ModelChoice{.model_id = "gpt"}},
       R"({"agentId":"main","displayName":null,"toolNames":[],)"
       R"("fallbackModel":{"modelId":"gpt","maxTokens":null}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.record), c.text);
    auto read = read_back<AgentForm>(c.text);
    // Ends the test on an error, because *read below needs a value.
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.record) << c.text;
  }
  ChannelForm channel{.app_id = "cli_a1", .domain = std::nullopt};
  EXPECT_EQ(written(channel), R"({"app_id":"cli_a1","domain":null})");
  // A failed read falls back to an empty ChannelForm, whose app_id differs from "cli_a1", so an
  // error shows as a mismatch and not as access to an absent value.
  EXPECT_EQ(read_back<ChannelForm>(written(channel)).value_or(ChannelForm{}), channel);
}

TEST(RecordArgs, an_absent_optional_reads_as_empty_and_is_written_back_as_null) {
  // The two keys stand in the reverse of their declared order, so the values have to be found by
  // name and not by position.
  auto read = read_back<AgentForm>(R"({"toolNames":[],"agentId":"main"})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, (AgentForm{.agent_id = "main"}));
  EXPECT_EQ(written(*read),
            R"({"agentId":"main","displayName":null,"toolNames":[],"fallbackModel":null})");
}

TEST(RecordArgs, keys_are_read_only_in_the_declared_case) {
  struct Case {
    std::string text;
    std::string error;
  };
  // In the first text agent_id does not count as agentId, so the required key is reported missing
  // under its declared spelling. In the second the wrong key sits in the nested record, and the
  // message names modelId alone, without the path through fallbackModel.
  const Case cases[] = {
      {R"({"agent_id":"main","toolNames":[]})", "missing field `agentId`"},
      {R"({"agentId":"main","toolNames":[],"fallbackModel":{"model_id":"gpt"}})",
       "missing field `modelId`"},
  };
  for (const auto& c : cases) {
    auto read = read_back<AgentForm>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
  EXPECT_EQ(read_back<ChannelForm>(R"({"appId":"cli_a1"})").error(), "missing field `app_id`");
}

TEST(RecordArgs, the_keys_read_are_the_keys_written_in_the_same_order) {
  // Default-built records are enough for this comparison because an empty optional is still
  // written as null, so its key stays in the list.
  auto written_keys = [](const auto& record) {
    OrderedJson json = record;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
  };
  auto read_keys = [](std::vector<ArgKey> keys) {
    std::vector<std::string> names;
    for (auto& key : keys) names.push_back(key.key);
    return names;
  };
  EXPECT_EQ(read_keys(record_keys<AgentForm>()), written_keys(AgentForm{}));
  EXPECT_EQ(read_keys(record_keys<ChannelForm>()), written_keys(ChannelForm{}));
}

TEST(RecordArgs, an_answer_lists_its_two_way_records_under_their_written_keys) {
  RecordKeys records;
  // The walk has to see through the list to AgentForm and through its optional to ModelChoice; the
  // vector itself gets no entry.
  collect_records<std::vector<AgentForm>>(records);
  EXPECT_EQ(records, (RecordKeys{
                         {"AgentForm",
                          {{"agentId", "text"},
                           {"displayName", "nullable text"},
                           {"toolNames", "list of text"},
                           {"fallbackModel", "nullable record ModelChoice"}}},
                         {"ModelChoice", {{"modelId", "text"}, {"maxTokens", "nullable number"}}},
                     }));
}

// A record the page only sends.
struct JobForm {
  std::string job_name;
  std::optional<bool> no_deliver;
  std::vector<ModelChoice> models;
};
// No case is named here, yet job_name is expected to be read as jobName.
QM_ARGS(JobForm, job_name, no_deliver, models)

TEST(RecordArgs, a_record_only_read_lists_the_keys_it_is_read_by_with_their_types) {
  RecordKeys records;
  collect_records<JobForm>(records);
  EXPECT_EQ(records, (RecordKeys{
                         {"JobForm",
                          {{"jobName", "text"},
                           {"noDeliver", "nullable bool"},
                           {"models", "list of record ModelChoice"}}},
                         {"ModelChoice", {{"modelId", "text"}, {"maxTokens", "nullable number"}}},
                     }));
  // A record's type is given by name; its keys are looked up in the collected RecordKeys.
  EXPECT_EQ(value_type_name<JobForm>(), "record JobForm");
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& key : record_keys<JobForm>()) keys.emplace_back(key.key, key.type);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                      {"jobName", "text"},
                      {"noDeliver", "nullable bool"},
                      {"models", "list of record ModelChoice"}}));
}

}  // namespace
}  // namespace qm
