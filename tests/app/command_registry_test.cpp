/*
 * Exercises the command registry from a call's JSON arguments to the JSON text of its answer. Most
 * tests take a table of small sample commands, run each call inline and collect what the responder
 * receives. Errors are compared as whole JSON strings, so their wording is part of what is
 * checked. The last test swaps the inline runner for spawn_task, to show that bodies run in
 * parallel.
 */
#include "app/command_registry.h"

#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "app/task_pool.h"

namespace qm::app {
namespace {

struct Sample {
  bool success;
  std::string message;
  std::optional<std::string> error;
};
// Fields are written in the order listed here, which the sample_record answer checks: success,
// message, error.
QM_RECORD(Sample, success, message, error)

// A record of parameters, as the page sends them at the top level.
struct JobArgs {
  std::string name;
  std::string schedule_kind;
  std::optional<std::string> tz;
  std::optional<bool> no_deliver;
};
// Keys are the field names in camel case: schedule_kind is read from "scheduleKind" and no_deliver
// from "noDeliver". The std::optional fields are listed as not required.
QM_ARGS(JobArgs, name, schedule_kind, tz, no_deliver)

// A record passed as one argument, keeping its own key case.
struct ChannelForm {
  std::string app_id;
  std::optional<std::string> domain;
};
// Keys stay as spelled here: "app_id" fills the field, while "appId" leaves it missing and the
// call is refused.
QM_ARGS_VERBATIM(ChannelForm, app_id, domain)

struct Answer {
  // On failure json holds the error as a JSON string literal, so both outcomes can be compared as
  // text.
  bool ok;
  std::string json;
};

// Calls one entry through a registry that runs tasks inline.
Answer call(const CommandRegistry& registry, std::string name, Json args,
            bool bytes_payload = false) {
  // The responder refers to this local promise, so call() must not return before the answer is in;
  // get() below sees to that.
  std::promise<Answer> answer;
  CommandCall call{
      .name = std::move(name),
      .args = std::move(args),
      .bytes_payload = bytes_payload,
      .responder = CommandResponder([&](bool ok, std::string json) {
        // A promise takes one value: a second answer to the same call would throw
        // std::future_error here.
        answer.set_value({ok, std::move(json)});
      }),
  };
  registry.dispatch(std::move(call));
  return answer.get_future().get();
}

// The runner calls the task on the spot, so the body has finished by the time the runner returns
// and the tests need no synchronisation.
CommandRegistry inline_registry(std::vector<CommandEntry> entries) {
  return CommandRegistry(std::move(entries), [](Task task) { task(); });
}

// One command for each shape of parameter or answer the tests need: required and optional values,
// a list, a flattened record, a nested record, a typed record, an untyped document, and a status
// without a value.
CommandRegistry sample_registry() {
  std::vector<CommandEntry> entries;
  entries.push_back(command(
      "get_log_file_page",
      [](std::string source, std::optional<std::uint64_t> before,
         std::optional<std::uint32_t> lines) -> Result<Json> {
        // Echoes what was read, so a test can tell an absent value from a given one: before
        // becomes null and lines becomes 200 when absent.
        return Json{{"source", source},
                    {"before", before ? Json(*before) : Json()},
                    {"lines", lines.value_or(200)}};
      },
      arg<std::string>("sourceId"), opt<std::uint64_t>("beforeOffset"),
      opt<std::uint32_t>("lines")));
  entries.push_back(command(
      "delete_agent",
      [](std::string id) -> Result<std::string> {
        if (id == "main") return fail("无法删除主智能体");
        return "deleted " + id;
      },
      arg<std::string>("agentId")));
  entries.push_back(command("sample_record", []() -> Result<Sample> {
    return Sample{true, "say \"hi\"\n\\", std::nullopt};
  }));
  entries.push_back(command(
      "terminal_close", [](std::string) -> Status { return ok(); }, arg<std::string>("sessionId")));
  entries.push_back(command("sorted_doc", []() -> Result<Json> {
    // The keys are out of order on purpose, at both levels, so the answer shows whether they get
    // sorted.
    return Json::parse(R"({"zeta":1,"alpha":{"b":2,"a":1}})");
  }));
  entries.push_back(command(
      "list_names", [](std::vector<std::string> names) -> Result<Json> { return Json(names); },
      arg<std::vector<std::string>>("names")));
  entries.push_back(command(
      "echo_text", [](std::string text) -> Result<std::string> { return text; },
      arg<std::string>("text")));
  // The id and the fields of JobArgs are read from the same top-level object: first "id", then the
  // record's keys in field order.
  entries.push_back(command(
      "update_job",
      [](std::string id, JobArgs job) -> Result<Json> {
        return Json{{"id", id},
                    {"name", job.name},
                    {"kind", job.schedule_kind},
                    {"tz", job.tz ? Json(*job.tz) : Json()},
                    {"noDeliver", job.no_deliver.value_or(false)}};
      },
      arg<std::string>("id"), args<JobArgs>()));
  // Unlike update_job, the record sits under a key of its own, "channel", and is read as a single
  // argument.
  entries.push_back(command(
      "save_channel",
      [](ChannelForm form) -> Result<std::string> {
        return form.app_id + "@" + form.domain.value_or("feishu");
      },
      arg<ChannelForm>("channel")));
  return inline_registry(std::move(entries));
}

// A name must match whole: spaces are not trimmed, case is not folded and a prefix such as
// "delete" finds nothing. The error quotes the name just as it was sent, even when empty.
TEST(CommandRegistry, unknown_names_are_refused_exactly) {
  auto registry = sample_registry();
  for (std::string name : {"", " delete_agent", "delete_agent ", "Delete_agent", "delete"}) {
    auto answer = call(registry, name, Json::object());
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.json, json_string_literal("Command " + name + " not found"));
  }
}

TEST(CommandRegistry, arguments_are_read_in_order_before_the_body_runs) {
  auto registry = sample_registry();
  struct Case {
    Json args;
    // Marks a call whose payload was raw bytes. It has no keys to look up, so even a required
    // argument gets an error of its own, not the "missing" one.
    bool bytes = false;
    std::string expected_error;
  };
  // Values are not converted to fit. For a u32, "10" is a wrong type, while -1 is an integer out
  // of range and so an invalid value; 1.5 for a u64 is again a wrong type.
  const Case cases[] = {
      {Json::object(), false,
       "invalid args `sourceId` for command `get_log_file_page`: command get_log_file_page "
       "missing required key sourceId"},
      {{{"sourceId", "gateway"}, {"lines", "10"}},
       false,
       "invalid args `lines` for command `get_log_file_page`: invalid type: string \"10\", "
       "expected u32"},
      {{{"sourceId", "gateway"}, {"lines", -1}},
       false,
       "invalid args `lines` for command `get_log_file_page`: invalid value: integer `-1`, "
       "expected u32"},
      {{{"sourceId", "gateway"}, {"beforeOffset", 1.5}},
       false,
       "invalid args `beforeOffset` for command `get_log_file_page`: invalid type: floating "
       "point `1.5`, expected u64"},
      // The first unreadable parameter is the one reported.
      {{{"sourceId", 7}, {"lines", "x"}},
       false,
       "invalid args `sourceId` for command `get_log_file_page`: invalid type: integer `7`, "
       "expected a string"},
      {{{"sourceId", nullptr}},
       false,
       "invalid args `sourceId` for command `get_log_file_page`: invalid type: null, expected a "
       "string"},
      {Json::object(), true,
       "invalid args `sourceId` for command `get_log_file_page`: command get_log_file_page "
       "expected a value for key sourceId but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto answer = call(registry, "get_log_file_page", c.args, c.bytes);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.json, json_string_literal(c.expected_error)) << c.args;
  }
}

// An optional key that is missing and one that is null read alike, so the first two calls give the
// same answer. The keys agentId and sessionKey, which the command does not declare, change
// nothing.
TEST(CommandRegistry, absent_or_null_optionals_take_the_default_and_extra_keys_are_ignored) {
  auto registry = sample_registry();
  for (Json args : {Json{{"sourceId", "g"}},
                    Json{{"sourceId", "g"}, {"beforeOffset", nullptr}, {"lines", nullptr}},
                    Json{{"sourceId", "g"}, {"agentId", "x"}, {"sessionKey", 3}}}) {
    auto answer = call(registry, "get_log_file_page", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"before":null,"lines":200,"source":"g"})");
  }
  auto answer =
      call(registry, "get_log_file_page", {{"sourceId", "g"}, {"beforeOffset", 9}, {"lines", 5}});
  EXPECT_EQ(answer.json, R"({"before":9,"lines":5,"source":"g"})");
}

TEST(CommandRegistry, record_arguments_read_like_single_ones_and_list_their_keys) {
  auto registry = sample_registry();
  std::vector<std::pair<std::string, bool>> keys;
  // The record's fields appear as separate keys after "id", in declaration order, each with its
  // own required flag.
  for (const auto& key : registry.find("update_job")->keys)
    keys.emplace_back(key.key, key.required);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"id", true},
                                                             {"name", true},
                                                             {"scheduleKind", true},
                                                             {"tz", false},
                                                             {"noDeliver", false}}));

  auto answer = call(registry, "update_job",
                     {{"id", "j"}, {"name", "n"}, {"scheduleKind", "cron"}, {"tz", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"id":"j","kind":"cron","name":"n","noDeliver":false,"tz":null})");

  // The first call lacks both id and scheduleKind; only id is reported, because reading stops at
  // the first parameter that fails.
  const std::pair<Json, std::string> refusals[] = {
      {{{"name", "n"}},
       "invalid args `id` for command `update_job`: command update_job missing required key id"},
      {{{"id", "j"}, {"name", "n"}},
       "invalid args `scheduleKind` for command `update_job`: command update_job missing required "
       "key scheduleKind"},
      {{{"id", "j"}, {"name", "n"}, {"scheduleKind", "cron"}, {"tz", 8}},
       "invalid args `tz` for command `update_job`: invalid type: integer `8`, expected a string"},
  };
  for (const auto& [args, error] : refusals)
    EXPECT_EQ(call(registry, "update_job", args).json, json_string_literal(error)) << args;

  // The domain is optional inside the record too, so the body's default fills the part after the
  // "@".
  EXPECT_EQ(call(registry, "save_channel", {{"channel", {{"app_id", "cli_1"}}}}).json,
            R"("cli_1@feishu")");
  EXPECT_EQ(call(registry, "save_channel", {{"channel", {{"appId", "cli_1"}}}}).json,
            json_string_literal(
                "invalid args `channel` for command `save_channel`: missing field `app_id`"));
}

TEST(CommandRegistry, answers_follow_the_writing_rules) {
  auto registry = sample_registry();
  // Records keep field order and write empty optionals as null.
  EXPECT_EQ(call(registry, "sample_record", {}).json,
            R"({"success":true,"message":"say \"hi\"\n\\","error":null})");
  // Untyped documents keep sorted keys.
  EXPECT_EQ(call(registry, "sorted_doc", {}).json, R"({"alpha":{"a":1,"b":2},"zeta":1})");
  // A null answer is the literal null.
  EXPECT_EQ(call(registry, "terminal_close", {{"sessionId", "s"}}).json, "null");
  // A command's error is one JSON string, byte for byte.
  auto refused = call(registry, "delete_agent", {{"agentId", "main"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(Json::parse(refused.json), "无法删除主智能体");
  EXPECT_EQ(call(registry, "list_names", {{"names", {"a", "b"}}}).json, R"(["a","b"])");
  // A bad element is reported under the name of the whole list; the error gives its value, not its
  // position.
  EXPECT_EQ(call(registry, "list_names", {{"names", {"a", 1}}}).json,
            json_string_literal("invalid args `names` for command `list_names`: invalid type: "
                                "integer `1`, expected a string"));
}

// The bytes 0xFF and 0xFE cannot occur in UTF-8. Each becomes one U+FFFD, the bytes EF BF BD, so
// two bad bytes give two replacement characters and the text around them stays.
TEST(CommandRegistry, invalid_utf8_still_gives_valid_json) {
  auto registry = sample_registry();
  auto answer = call(registry, "echo_text", {{"text", std::string("ok \xff\xfe end")}});
  ASSERT_TRUE(answer.ok);
  auto parsed = Json::parse(answer.json);
  EXPECT_EQ(parsed, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

// The responder goes out of scope unanswered, and its destruction reports a failure. Without that
// the caller would wait forever for a call whose task was lost.
TEST(CommandRegistry, a_dropped_responder_still_rejects_the_call) {
  std::optional<Answer> answer;
  {
    CommandResponder responder([&](bool ok, std::string json) { answer = {ok, json}; });
  }
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
}

TEST(CommandRegistry, concurrent_calls_each_run_in_their_own_task_and_are_answered_once) {
  constexpr int kCalls = 8;
  std::atomic<int> in_body = 0;
  std::atomic<int> max_parallel = 0;
  // No body leaves before every call is inside one: they can only meet in parallel tasks.
  std::latch all_inside(kCalls);
  std::vector<CommandEntry> entries;
  entries.push_back(command("slow", [&]() -> Result<std::string> {
    int now = ++in_body;
    int seen = max_parallel.load();
    // Raises the maximum to now unless another thread has stored a higher one. A failed exchange
    // reloads seen: with now 3 and seen 2, if another thread has stored 5, seen becomes 5 and the
    // loop ends.
    while (now > seen && !max_parallel.compare_exchange_weak(seen, now)) {
    }
    // Blocks until all eight bodies have arrived. As the count drops only after this point,
    // in_body reaches 8.
    all_inside.arrive_and_wait();
    --in_body;
    return std::string("done");
  }));
  // The inline runner would hang here: the first body would wait at the latch while the other
  // calls were not yet dispatched.
  CommandRegistry registry(std::move(entries), &spawn_task);
  std::atomic<int> answers = 0;
  std::promise<void> all_done;
  for (int i = 0; i < kCalls; ++i) {
    registry.dispatch(
        CommandCall{.name = "slow", .responder = CommandResponder([&](bool ok, std::string json) {
                                      EXPECT_TRUE(ok);
                                      EXPECT_EQ(json, "\"done\"");
                                      // Each increment returns a different number, so just one
                                      // responder sees kCalls and sets the promise once.
                                      if (++answers == kCalls) all_done.set_value();
                                    })});
  }
  // Bodies and responders refer to locals of this test, so it must wait until the last answer is
  // counted.
  all_done.get_future().wait();
  EXPECT_EQ(answers, kCalls);
  EXPECT_GT(max_parallel, 1);
}

}  // namespace
}  // namespace qm::app
