#pragma once
// OpenClaw's answer to a saved configuration, as its gateway writes it: the
// lines of its reload on the standard output and error output of the gateway
// the manager started and recorded, from a mark taken before the save. The
// logs' names are only where that output began: a line is believed only from
// the file the recorded process itself writes, and only where no one but
// this user may write to it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/process_table.h"

namespace qm::commands::service {

// Where the gateway's two outputs ended before a save: what OpenClaw writes
// after it is its answer to that save.
struct GatewayLogMark {
  std::uint64_t out = 0;
  std::uint64_t err = 0;
  // The gateway watched openclaw.json then. One that starts watching only
  // after the save never takes it up: 2026.5 arms its watcher a moment after
  // it answers, and compares nothing then.
  bool watched = true;
};

// The ends of the recorded gateway's outputs; without a recorded gateway,
// the ends of the logs the next one will write to.
GatewayLogMark mark_gateway_logs();

// What OpenClaw's lines since a save say about its reload, read from the
// standard output and error output of the gateway.
struct ReloadNews {
  // It saw the change ("config change detected").
  bool detected = false;
  // It applied it in place, or found nothing to do beyond reading it later.
  bool applied = false;
  // It restarts (or will, once running work has drained).
  bool restarting = false;
  // After its restart, it listens again.
  bool back = false;
  // It holds its restart back until running work ends (and has not said
  // that the work ended).
  bool draining = false;
  // The restart is for where it listens (gateway.bind, customBindHost,
  // port, tls): a restart in place keeps the listener the process started
  // with.
  bool listener_changed = false;
  // It will not take the change up: reload mode "off", or a change that
  // needs a restart that it refuses or cannot do, or its restart in place
  // failed to start the gateway again (2026.5 then keeps a process that
  // listens nowhere).
  bool left_to_manager = false;
  // It refused the file as invalid: its own words.
  std::string invalid;
};

ReloadNews read_reload_news(std::string_view out, std::string_view err);

// The outputs of one gateway process, opened while it runs and held: what
// it wrote stays readable after it ended (a failed restart in place says
// why as it goes).
class GatewayOutput {
 public:
  explicit GatewayOutput(platform::ProcessId gateway);

  // What it said since `mark`; nothing from an output that is not a file of
  // this user's alone.
  ReloadNews news_since(const GatewayLogMark& mark) const;

 private:
  std::optional<platform::ReadableFile> out_;
  std::optional<platform::ReadableFile> err_;
};

}  // namespace qm::commands::service
