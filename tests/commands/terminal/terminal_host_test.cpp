// The terminal as the page drives it: through the test host, one call at a time.
#include <gtest/gtest.h>

#include <string>

#include "support/host_session.h"
#include "support/temp_home.h"

namespace qm::test {
namespace {

// Each test starts its own host and reads results from two sides: the direct answer to a call, and
// the events collected meanwhile. Output arrives asynchronously, so tests wait for a text to
// appear before relying on it.
class TerminalThroughHost : public ::testing::Test {
 protected:
  TerminalThroughHost() {
    home_.env.set("SHELL", "/bin/sh");
    // A fixed prompt gives the flood test a known text that marks the shell as idle again.
    home_.env.set("PS1", "qnl-prompt> ");
  }

  // The session's output so far, from its `terminal:data` events.
  static std::string streamed(const std::vector<Json>& events, const std::string& id) {
    // Joining the pieces in event order lets a search find text that was split between two events.
    std::string text;
    for (const auto& event : events)
      if (event["event"] == "terminal:data" && event["payload"]["session_id"] == id)
        text += terminal_text(event["payload"]);
    return text;
  }

  // The result points into the given vector, so it is valid only while that vector lives and is
  // unchanged; null means the session has not ended yet.
  static const Json* exit_event(const std::vector<Json>& events, const std::string& id) {
    for (const auto& event : events)
      if (event["event"] == "terminal:exit" && event["payload"]["session_id"] == id) return &event;
    return nullptr;
  }

  TempHome home_;
};

TEST_F(TerminalThroughHost,
       session_streams_output_reuses_its_id_resizes_and_reports_the_exit_code) {
  HostSession host;
  ASSERT_EQ(host.call("terminal_create_session", {{"sessionId", "card"}})["value"], "card");
  // The terminal echoes the typed line, which contains "$((40+2))" and not 42. Finding "qnl-42"
  // therefore proves that the shell ran the command.
  ASSERT_TRUE(
      host.call("terminal_write", {{"sessionId", "card"}, {"data", "echo qnl-$((40+2))\n"}})["ok"]);
  EXPECT_TRUE(host.wait_for_events([](const auto& events) {
    return streamed(events, "card").find("qnl-42") != std::string::npos;
  }));
  EXPECT_NE(
      host.call("terminal_get_snapshot", {{"sessionId", "card"}})["value"].get<std::string>().find(
          "qnl-42"),
      std::string::npos);

  // The live session is found again, whatever size the second create asks for.
  EXPECT_EQ(host.call("terminal_create_session",
                      {{"sessionId", "card"}, {"cols", 10}, {"rows", 5}})["value"],
            "card");
  ASSERT_TRUE(
      host.call("terminal_run_command", {{"sessionId", "card"}, {"command", "stty size"}})["ok"]);
  // `stty size` prints rows before columns. "24 100" is the size from the first create, which
  // named none; had the second create resized the session, this would read "5 10".
  EXPECT_TRUE(host.wait_for_events([](const auto& events) {
    return streamed(events, "card").find("24 100") != std::string::npos;
  }));
  ASSERT_TRUE(
      host.call("terminal_resize", {{"sessionId", "card"}, {"cols", 77}, {"rows", 33}})["ok"]);
  // This command ends in a newline and the earlier one does not; both must run.
  ASSERT_TRUE(
      host.call("terminal_run_command", {{"sessionId", "card"}, {"command", "stty size\n"}})["ok"]);
  EXPECT_TRUE(host.wait_for_events([](const auto& events) {
    return streamed(events, "card").find("33 77") != std::string::npos;
  }));

  ASSERT_TRUE(host.call("terminal_write", {{"sessionId", "card"}, {"data", "exit 3\n"}})["ok"]);
  ASSERT_TRUE(host.wait_for_events([](const auto& events) { return exit_event(events, "card"); }));
  // Kept in a variable because exit_event returns a pointer into it.
  auto events = host.events();
  EXPECT_EQ((*exit_event(events, "card"))["payload"]["exit_code"], 3);
  EXPECT_EQ(events.back()["event"], "terminal:exit") << "every data event precedes the exit";
  // The ended session is gone from the table.
  EXPECT_EQ(host.call("terminal_get_snapshot", {{"sessionId", "card"}})["error"],
            "找不到终端会话: card");
}

TEST_F(TerminalThroughHost,
       ten_megabytes_of_output_arrive_whole_and_the_snapshot_keeps_the_last_4_mib) {
  HostSession host;
  ASSERT_EQ(host.call("terminal_create_session", {{"sessionId", "flood"}})["value"], "flood");
  ASSERT_TRUE(host.call("terminal_run_command",
                        {{"sessionId", "flood"},
                         {"command", "yes | head -c 10000000; echo qnl-end-$((6*7))"}})["ok"]);
  // Joins only the last four events, oldest first, because rebuilding megabytes of text at each
  // check would be slow. The marker may be split across events. Waiting for the prompt after it
  // ensures that the shell has finished writing before the stream and the snapshot are compared.
  ASSERT_TRUE(host.wait_for_events(
      [](const auto& events) {
        std::string tail;
        for (auto event = events.rbegin(); event != events.rend() && event - events.rbegin() < 4;
             ++event)
          tail = terminal_text((*event)["payload"]) + tail;
        return tail.find("qnl-end-42\r\nqnl-prompt> ") != std::string::npos;
      },
      std::chrono::seconds(50)));
  // "y\n" five million times, each line ending "\r\n" on the terminal.
  auto text = streamed(host.events(), "flood");
  // 10,000,000 bytes of "y\n" are 5,000,000 lines, and at 3 bytes each they make 15,000,000. The
  // echoed command, the marker and the prompts come on top, hence a lower bound.
  EXPECT_GE(text.size(), 15000000u);
  auto snapshot =
      host.call("terminal_get_snapshot", {{"sessionId", "flood"}})["value"].get<std::string>();
  // Exactly 4 * 1024 * 1024 bytes: the kept output is plain ASCII, so the cut never has to move
  // forward to a character's start.
  EXPECT_EQ(snapshot.size(), 4194304u);
  EXPECT_NE(snapshot.find("qnl-end-42"), std::string::npos);
  // The snapshot must equal the end of the stream byte for byte, so neither side lost or reordered
  // output there.
  EXPECT_EQ(text.substr(text.size() - snapshot.size()), snapshot);
  EXPECT_TRUE(host.call("terminal_close", {{"sessionId", "flood"}})["ok"]);
}

}  // namespace
}  // namespace qm::test
