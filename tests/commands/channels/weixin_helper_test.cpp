// The WeChat login helper's line protocol as the manager reads it, and the
// helper process: started once and reused while it runs, started anew (its
// script written again) once it has gone, and a write to a gone helper an
// error text rather than the end of the manager; its output read line by
// line with a cap on a line's length and, where asked, a time limit; its
// error output read for as long as it runs, by a reader that goes with it.
#include <chrono>

#include <gtest/gtest.h>

#include "commands/channels/weixin_helper.h"
#include "support/temp_home.h"
#include "support/weixin_login_fixture.h"

namespace qm::commands::channels {
namespace {

namespace fs = std::filesystem;

Result<WeixinHelperProtocolMessage> protocol(std::string_view text) {
  auto parsed = parse_json_noting_duplicate_keys(text);
  if (!parsed) return fail(parsed.error());
  return read_weixin_helper_protocol(*parsed);
}

Result<WeixinHelperEventMessage> event(std::string_view text) {
  auto parsed = parse_json_noting_duplicate_keys(text);
  if (!parsed) return fail(parsed.error());
  return read_weixin_helper_event(*parsed);
}

TEST(WeixinHelperProtocol, lines_are_read_by_their_tag_and_extra_keys_are_ignored) {
  auto start = protocol(
      R"({"kind":"start_result","result":{"qrDataUrl":null,"message":"扫码","sessionKey":"s1","x":1},"y":2})");
  ASSERT_TRUE(start) << start.error();
  auto& started = std::get<weixin_helper::StartResult>(*start).result;
  EXPECT_EQ(started.qr_data_url, std::nullopt);
  EXPECT_EQ(started.message, "扫码");
  EXPECT_EQ(started.session_key, "s1");

  auto wait = protocol(
      R"({"kind":"wait_result","result":{"connected":true,"message":"ok","accountId":"wx-1"},"latestQrDataUrl":"https://q/2"})");
  ASSERT_TRUE(wait) << wait.error();
  auto& waited = std::get<weixin_helper::WaitResult>(*wait);
  EXPECT_TRUE(waited.result.connected);
  EXPECT_EQ(waited.result.account_id, "wx-1");
  EXPECT_EQ(waited.latest_qr_data_url, "https://q/2");

  auto update = event(R"({"event":"qr_update","message":"新码","qrDataUrl":"https://q/3"})");
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(std::get<weixin_helper::QrUpdate>(*update).qr_data_url, "https://q/3");
  auto code = event(R"({"event":"need_verify_code","message":"输入数字"})");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(std::get<weixin_helper::NeedVerifyCode>(*code).message, "输入数字");
}

TEST(WeixinHelperProtocol, duplicate_keys_unknown_tags_and_wrong_types_are_refused) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case protocol_cases[] = {
      // A second `message` could carry another text past a reader that keeps the last.
      {R"({"kind":"error","message":"a","message":"b"})", "duplicate field `message`"},
      {R"({"kind":"fatal","kind":"error","message":"a"})", "duplicate field `kind`"},
      {R"({"kind":"wait_result","result":{"connected":true,"connected":false,"message":"m"}})",
       "duplicate field `connected`"},
      {R"({"kind":"start_result","result":{"message":"m","sessionKey":"a","sessionKey":"b"}})",
       "duplicate field `sessionKey`"},
      {R"({"kind":"done","message":"a"})",
       "unknown variant `done`, expected one of `start_result`, `wait_result`, `error`, `fatal`"},
      {R"({"message":"a"})", "missing field `kind`"},
      {R"({"kind":"start_result","result":{"message":"m"}})", "missing field `sessionKey`"},
      {R"({"kind":"wait_result","result":{"connected":"yes","message":"m"}})",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : protocol_cases) {
    auto read = protocol(c.line);
    ASSERT_FALSE(read) << c.line;
    EXPECT_EQ(read.error(), c.error) << c.line;
  }
  auto twice = event(R"({"event":"qr_update","message":"m","qrDataUrl":"a","qrDataUrl":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `qrDataUrl`");
  auto unknown = event(R"({"event":"scanned","message":"m"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "unknown variant `scanned`, expected one of `status`, `need_verify_code`, `qr_update`");
}

platform::PipedChildStart shell_output(const std::string& script) {
  auto started = platform::PipedChildStart::start({.program = "/bin/sh", .args = {"-c", script}});
  EXPECT_TRUE(started) << started.error();
  return std::move(*started);
}

TEST(WeixinHelperLines, a_line_may_fill_the_cap_and_a_longer_one_ends_the_reading) {
  auto child = shell_output(
      "printf 'one\ntwo'; sleep 0.05; printf '\n  three \n';"
      "head -c 1048576 /dev/zero | tr '\\0' a; echo;"
      "head -c 1048577 /dev/zero | tr '\\0' b; echo; echo after");
  HelperLineReader reader(std::move(child.output));
  for (const char* expected : {"one", "two", "  three "}) {
    auto line = reader.next_line();
    ASSERT_TRUE(line && *line) << expected;
    EXPECT_EQ(**line, expected);
  }
  auto full = reader.next_line();
  ASSERT_TRUE(full && *full) << (full ? "end" : full.error());
  EXPECT_EQ((*full)->size(), kWeixinHelperLineLimit);
  EXPECT_EQ((*full)->find_first_not_of('a'), std::string::npos);

  // Past the cap the framing is lost: what follows is never taken for a line.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = reader.next_line();
    ASSERT_FALSE(refused) << (*refused ? (*refused)->substr(0, 40) : "end");
    EXPECT_EQ(refused.error(), "单行输出超过 1 MiB");
    EXPECT_FALSE(reader.timed_out());
  }
}

TEST(WeixinHelperLines, a_deadline_ends_a_read_that_gets_no_line_but_not_one_that_does) {
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto answering = shell_output("printf 'ready\n'; sleep 1000");
  HelperLineReader prompt(std::move(answering.output));
  auto line = prompt.next_line(now() + std::chrono::seconds(30));
  ASSERT_TRUE(line && *line) << (line ? "end" : line.error());
  EXPECT_EQ(**line, "ready");
  EXPECT_FALSE(prompt.timed_out());

  // Half a line, then silence.
  auto silent = shell_output("printf 'half'; sleep 1000");
  HelperLineReader stuck(std::move(silent.output));
  auto none = stuck.next_line(now() + std::chrono::milliseconds(200));
  ASSERT_FALSE(none);
  EXPECT_TRUE(stuck.timed_out());
}

class WeixinHelperProcess : public test::WeixinLoginFixture {};

TEST_F(WeixinHelperProcess, a_running_helper_is_reused_and_a_gone_one_started_anew) {
  auto first = get_or_spawn_weixin_helper();
  ASSERT_TRUE(first) << first.error();
  int first_pid = helper_pid(**first);
  auto script = weixin_helper_script_path();
  ASSERT_TRUE(fs::exists(script));
  EXPECT_EQ(test::read_text(script), std::string(embedded_script()));

  // Reused while it runs: the script is not written again.
  fs::remove(script);
  auto again = get_or_spawn_weixin_helper();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->get(), first->get());
  EXPECT_FALSE(fs::exists(script));

  // Its process ends behind the slot's back: the next call notices.
  {
    std::lock_guard child((*first)->child_lock);
    (*first)->child.end();
  }
  auto fresh = get_or_spawn_weixin_helper();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(fresh->get(), first->get());
  EXPECT_NE(helper_pid(**fresh), first_pid);
  EXPECT_TRUE(fs::exists(script));
  EXPECT_TRUE(test::process_alive(helper_pid(**fresh)));
}

TEST_F(WeixinHelperProcess, commands_are_answered_line_by_line_and_a_gone_helper_is_an_error) {
  auto helper = get_or_spawn_weixin_helper();
  ASSERT_TRUE(helper) << helper.error();

  // A command the script does not know is answered with an "error" line.
  ASSERT_TRUE(send_weixin_helper_command(**helper, Json{{"command", "dance"}}));
  auto reply = read_weixin_helper_message(**helper);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(std::holds_alternative<weixin_helper::Error>(*reply));
  EXPECT_EQ(std::get<weixin_helper::Error>(*reply).message, "未知 helper 命令: dance");

  int pid = helper_pid(**helper);
  kill_weixin_helper();
  EXPECT_TRUE(test::process_gone_soon(pid));
  // Its pipes are closed: reading finds the end, writing fails (SIGPIPE is
  // ignored, or this test would not see the answer).
  auto read = read_weixin_helper_message(**helper);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "微信二维码 helper 已退出");
  auto sent = send_weixin_helper_command(**helper, Json{{"command", "start"}});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("发送微信 helper 命令失败: ")) << sent.error();
}

TEST_F(WeixinHelperProcess, its_error_output_is_read_while_it_runs_and_the_reader_goes_with_it) {
  // A plug-in that writes far more to its error output than a pipe holds
  // before it can answer: only a reader keeps the helper going.
  auto noisy = temp.root / "noisy-weixin-plugin.mjs";
  temp.write(noisy, R"(process.stderr.write(("[noisy] " + "噪".repeat(30) + "\n").repeat(3000));)"
                    "\nexport * from " +
                        Json("file://" + test::fake_weixin_plugin_entry().string()).dump() + ";\n");
  auto helper = get_or_spawn_weixin_helper();
  ASSERT_TRUE(helper) << helper.error();
  ASSERT_TRUE(send_weixin_helper_command(**helper, Json{{"accountId", nullptr},
                                                        {"command", "start"},
                                                        {"force", true},
                                                        {"sourcePath", noisy.string()}}));
  auto reply = read_weixin_helper_message(**helper, std::chrono::seconds(60));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(std::holds_alternative<weixin_helper::StartResult>(*reply));

  ASSERT_TRUE((*helper)->error_reader);
  auto reader = *(*helper)->error_reader;
  helper_pid(**helper);
  helper->reset();
  kill_weixin_helper();
  EXPECT_TRUE(reader.finished());
}

}  // namespace
}  // namespace qm::commands::channels
