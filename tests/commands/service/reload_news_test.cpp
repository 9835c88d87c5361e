// Reading OpenClaw's reload lines: what each line of both releases says.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/service/reload_news.h"

namespace qm::commands::service {
namespace {

TEST(ReloadNews, reads_both_releases_lines) {
  struct Case {
    std::string out, err;
    bool detected, applied, restarting, back, left;
  };
  const std::vector<Case> cases = {
      // 2026.5: a change that needs nothing only says that it saw it.
      {"\x1b[36m[reload]\x1b[39m \x1b[36mconfig change detected; evaluating reload "
       "(agents)\x1b[39m\n",
       "", true, false, false, false, false},
      // 2026.9: applied in place.
      {"[reload] config change detected; evaluating reload (agents.defaults.model)\n"
       "[reload] config hot reload applied (agents.defaults.model)\n",
       "", true, true, false, false, false},
      // 2026.9: a restart in place, still draining, then back.
      {"[reload] config change detected; evaluating reload (memory.search)\n",
       "[reload] config change requires gateway restart (memory.search) — deferring until 1 "
       "operation(s) complete\n",
       true, false, true, false, false},
      {"[reload] config change detected; evaluating reload (memory.search)\n"
       "[gateway] received SIGUSR2; restarting\n"
       "[gateway] restart mode: in-process restart (OPENCLAW_NO_RESPAWN)\n"
       "[gateway] http server listening (14 plugins: …; 13.4s)\n",
       "", true, false, true, true, false},
      // 2026.5's restart in place that could not start the gateway again.
      {"[reload] config change detected; evaluating reload (gateway.auth)\n"
       "[gateway] received SIGUSR1; restarting\n"
       "[gateway] startup failed: config changed since last load. Process will stay alive\n",
       "", true, false, true, false, true},
      // A channel that fails to start after the restart leaves the gateway up.
      {"[reload] config change detected; evaluating reload (channels.telegram)\n"
       "[gateway] received SIGUSR1; restarting\n"
       "[telegram] [default] channel startup failed: 401 Unauthorized\n"
       "[gateway] http server listening (6 plugins)\n",
       "", true, false, true, true, false},
      // A listener line before the restart is the earlier start's.
      {"[reload] config change detected; evaluating reload (agents)\n"
       "[gateway] http server listening (6 plugins)\n",
       "", true, false, false, false, false},
      // The outcome of an earlier save's reload, written late, before this
      // save's change was seen: not this save's answer.
      {"[reload] config hot reload applied (agents.defaults.model)\n"
       "[gateway] received SIGUSR1; restarting\n",
       "", false, false, false, false, false},
      {"[reload] config hot reload applied (agents.defaults.model)\n"
       "[reload] config change detected; evaluating reload (memory.search)\n",
       "", true, false, false, false, false},
      // Left to the manager.
      {"[reload] config change detected; evaluating reload (agents)\n"
       "[reload] config reload disabled (gateway.reload.mode=off)\n",
       "", true, false, false, false, true},
      {"[reload] config change detected; evaluating reload (gateway.bind)\n",
       "[reload] config reload requires gateway restart; hot mode ignoring (gateway.bind)\n", true,
       false, false, false, true},
      // A restart it cannot do: 2026.5 without a handler of its restart
      // signal, 2026.9 without its restart recovery.
      {"[reload] config change detected; evaluating reload (memory.search)\n",
       "[reload] no SIGUSR1 listener found; restart skipped\n", true, false, false, false, true},
      {"[reload] config change detected; evaluating reload (memory.search)\n",
       "[reload] gateway restart recovery handler unavailable; restart skipped\n", true, false,
       false, false, true},
      {"[reload] config change detected; evaluating reload (memory.search)\n",
       "[reload] gateway restart recovery unavailable; restart-required reload rejected\n", true,
       false, false, false, true},
      // A channel's own restarts say nothing of the gateway's: one that stays
      // down after its account logged out, one that reconnects.
      {"[reload] config change detected; evaluating reload (channels.telegram)\n"
       "[telegram] [default] auto-restart skipped, terminal disconnect\n"
       "[reload] config hot reload applied (channels.telegram)\n",
       "", true, true, false, false, false},
      {"[reload] config change detected; evaluating reload (channels.telegram)\n"
       "[telegram] Telegram polling runner stopped (network error); restarting in 5s.\n",
       "", true, false, false, false, false},
  };
  for (const auto& c : cases) {
    auto news = read_reload_news(c.out, c.err);
    EXPECT_EQ(news.detected, c.detected) << c.out << c.err;
    EXPECT_EQ(news.applied, c.applied) << c.out << c.err;
    EXPECT_EQ(news.restarting, c.restarting) << c.out << c.err;
    EXPECT_EQ(news.back, c.back) << c.out << c.err;
    EXPECT_EQ(news.left_to_manager, c.left) << c.out << c.err;
  }
  // Work that 2026.9 drains before its restart: it gets the drain budget
  // until OpenClaw says that the drain is over.
  const std::string deferred =
      "[reload] config change requires gateway restart (memory.search) — deferring until 2 "
      "gateway operation(s) complete\n";
  const std::string detected = "[reload] config change detected; evaluating reload (memory)\n";
  struct Drain {
    std::string out, err;
    bool draining;
  };
  const Drain drains[] = {
      {detected, deferred, true},
      {detected, "[reload] restart still deferred after 30000ms with 1 active operation(s)\n",
       true},
      {detected + "[reload] all operations and replies completed; restarting gateway now\n",
       deferred, false},
      {detected,
       deferred + "[reload] restart timeout after 300000ms with 1 still active; forcing restart\n",
       false},
      {detected, "[reload] config change requires gateway restart (memory.search) — preparing\n",
       false},
  };
  for (const auto& d : drains)
    EXPECT_EQ(read_reload_news(d.out, d.err).draining, d.draining) << d.out << d.err;
  // A restart for where the gateway listens, which a restart in place keeps.
  const std::string seen = "[reload] config change detected; evaluating reload (gateway)\n";
  EXPECT_TRUE(read_reload_news(seen,
                               "[reload] config change requires gateway restart "
                               "(gateway.bind, gateway.customBindHost)\n")
                  .listener_changed);
  EXPECT_FALSE(read_reload_news(seen,
                                "[reload] config change requires gateway restart "
                                "(memory.search) — preparing\n")
                   .listener_changed);
  auto invalid = read_reload_news(
      "", "\x1b[33m[reload] config reload skipped (invalid config): gateway.port: bad\x1b[39m\n");
  EXPECT_EQ(invalid.invalid, "[reload] config reload skipped (invalid config): gateway.port: bad");
}

}  // namespace
}  // namespace qm::commands::service
