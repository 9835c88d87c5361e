// The chat view's commands after a real chat: the gateway runs, `openclaw
// agent` sends two messages through it to a loopback fake model provider, and
// the records, turns and trace of the conversation are listed, from the
// session files of 2026.5 and from the session database of 2026.9, which the
// running gateway keeps open.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/chat/chat_commands.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/process/probes.h"
#include "commands/service/gateway_start.h"
#include "support/http_test_server.h"
#include "support/real_openclaw.h"

namespace qm::test {
namespace {

using commands::chat::get_chat_session_trace_events;
using commands::chat::list_chat_transcript_records;
using commands::chat::list_chat_transcript_turns;

// The user's text as the release stored it: 2026.5's gateway puts the time
// of arrival before it ("[Thu 2026-12-17 07:25 UTC] ...").
::testing::AssertionResult said(const std::optional<std::string>& stored, std::string_view text) {
  if (stored && stored->ends_with(text)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (stored ? *stored : "(none)") << " does not end with " << text;
}

class RealChatTranscripts : public RealGatewayFixture {
 protected:
  // A freshly started gateway may still be loading its plug-ins.
  static bool eventually_ready() {
    for (int attempt = 0; attempt < 240; ++attempt) {
      if (commands::process::probe_service_ready().value_or(false)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  // One message to agent main through the running gateway.
  static void send(const std::string& text) {
    auto run = commands::cli::run_openclaw(
        {.args = {"agent", "--agent", "main", "--message", text, "--json"},
         .limit = std::chrono::seconds(300)});
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->exit_code, 0) << run->out << run->err;
  }
};

TEST_F(RealChatTranscripts, a_chat_through_a_fake_provider_is_listed_by_the_chat_view) {
  HttpTestServer provider;
  provider.route(
      "/v1/chat/completions",
      {.headers = {{"Content-Type", "text/event-stream"}},
       .body = "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"model\":\"m\","
               "\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":"
               "\"fake answer\"},\"finish_reason\":null}]}\n\n"
               "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"model\":\"m\","
               "\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}],"
               "\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":2,"
               "\"total_tokens\":5}}\n\n"
               "data: [DONE]\n\n"});
  auto config = real_gateway_config(port_, token_);
  config["models"] = {
      {"providers",
       {{"fake",
         {{"baseUrl", provider.url("/v1")},
          {"apiKey", "sk-fake-0123456789"},
          {"api", "openai-completions"},
          {"models",
           {{{"id", "m"}, {"name", "M"}, {"contextWindow", 32768}, {"maxTokens", 1024}}}}}}}}};
  config["agents"] = {{"defaults", {{"model", {{"primary", "fake/m"}}}}}};
  temp_->write(temp_->config_path(), config.dump(2));

  auto started = commands::service::start_gateway();
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(eventually_ready());
  for (const auto* text : {"first question about the gateway", "second question 排查"})
    ASSERT_NO_FATAL_FAILURE(send(text));
  ASSERT_FALSE(provider.requests().empty());

  auto turns = list_chat_transcript_turns({});
  ASSERT_TRUE(turns) << turns.error();
  EXPECT_TRUE(turns->agent_errors.empty());
  ASSERT_EQ(turns->total, 2u);
  const auto& latest = turns->turns[0];
  EXPECT_EQ(latest.agent_id, "main");
  EXPECT_EQ(latest.turn_index, 1u);
  EXPECT_TRUE(said(latest.user_text, "second question 排查"));
  ASSERT_TRUE(latest.assistant_text);
  EXPECT_TRUE(latest.assistant_text->starts_with("fake answer")) << *latest.assistant_text;
  EXPECT_TRUE(said(turns->turns[1].user_text, "first question about the gateway"));
  // 2026.9 keeps the conversation in the agent's database, 2026.5 in files.
  bool in_database = real_openclaw_version() != "2026.5.7";
  EXPECT_EQ(latest.transcript_path.ends_with("openclaw-agent.sqlite"), in_database)
      << latest.transcript_path;

  auto searched = list_chat_transcript_turns({.keyword = "排查"});
  ASSERT_TRUE(searched) << searched.error();
  ASSERT_EQ(searched->total, 1u);
  EXPECT_EQ(searched->turns[0].turn_id, latest.turn_id);

  // One record a session the turns came from, the latest first. (On a loaded
  // machine 2026.9 has run the second message in a session of its own.)
  auto records = list_chat_transcript_records(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(records) << records.error();
  std::set<std::string> turn_sessions, record_sessions;
  for (const auto& turn : turns->turns) turn_sessions.insert(turn.session_key);
  for (const auto& record : records->records) record_sessions.insert(record.session_key);
  EXPECT_EQ(record_sessions, turn_sessions);
  ASSERT_EQ(records->total, turn_sessions.size());
  EXPECT_EQ(records->records[0].session_key, latest.session_key);
  EXPECT_TRUE(said(records->records[0].user_preview, "second question 排查"));

  auto trace = get_chat_session_trace_events(latest.session_key, latest.turn_started_ms,
                                             latest.turn_completed_ms);
  ASSERT_TRUE(trace) << trace.error();
  // 2026.9 traces every run of the agent in its database.
  if (in_database) {
    ASSERT_FALSE(trace->empty());
    bool submitted = false;
    for (const auto& event : *trace)
      submitted = submitted || event.summary == "用户消息已提交: second question 排查";
    EXPECT_TRUE(submitted);
  }

  // The reads left the gateway writing as before.
  ASSERT_NO_FATAL_FAILURE(send("third question"));
  auto after = list_chat_transcript_turns({});
  ASSERT_TRUE(after) << after.error();
  ASSERT_EQ(after->total, 3u);
  EXPECT_TRUE(said(after->turns[0].user_text, "third question"));
}

}  // namespace
}  // namespace qm::test
