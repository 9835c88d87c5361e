#pragma once
// The gateway as a process: whether a process is an OpenClaw gateway, and
// this installation's, by what it runs and what it runs for; whether it still
// runs; ending it with its descendants.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process_table.h"

namespace qm::commands::service {

using platform::ProcessId;

bool is_pid_alive(ProcessId pid);

// Polls until the process has ended; false when `timeout` passed first.
bool ended_within(ProcessId pid, std::chrono::milliseconds timeout);

// Ends a process and its descendants; the outcome is not reported.
void kill_process_tree(ProcessId pid, bool force);

// Whether a process is an OpenClaw gateway by what it runs: Node titled as a
// release titles its running gateway ("openclaw-gateway" for 2026.9, plain
// "openclaw" for 2026.5), or `openclaw` or the entry script `openclaw.mjs`
// run with the `gateway` command, as it runs until it has set its title.
// Other OpenClaw commands that title themselves after their command (`openclaw
// tui` as "openclaw-tui") are not. A title is anyone's to take: without Node
// it counts for nothing. Plain "openclaw" is also every 2026.5 command's first
// title, so it tells OpenClaw from any other program, not the gateway from
// another command: the gateway's port, or its owner record, does that.
bool is_openclaw_gateway_process(const platform::ProcessCommand& command);

// Whether a process is on its way out: its command line reads empty once the
// system has let go of its memory, and it closes its sockets only after that.
// What it ran can no longer be read, so nothing it shows tells against it.
bool is_ending(const platform::ProcessCommand& command);

// Where an OpenClaw installation keeps its state, and the configuration file
// it reads.
struct OpenclawFolders {
  std::filesystem::path state_dir;
  std::filesystem::path config_path;
};

// The folders of an OpenClaw process started with `setting`, resolved as the
// releases resolve them: OPENCLAW_STATE_DIR and OPENCLAW_CONFIG_PATH (trimmed;
// a leading "~" is the home, a relative path lies in the working folder), else
// ".openclaw" in the home (".clawdbot" of old when only that exists) and the
// first configuration file there is among the places OpenClaw looks. The home
// is OPENCLAW_HOME, else HOME, else `account_home`, else the working folder.
OpenclawFolders openclaw_folders_of(const platform::ProcessSetting& setting,
                                    const std::optional<std::filesystem::path>& account_home);

// This installation's, as the manager resolves them.
OpenclawFolders this_installation_folders();

// Whether both name the same state folder and configuration file (each path
// resolved to its final form where it exists).
bool same_folders(const OpenclawFolders& one, const OpenclawFolders& other);

// What a process is to this installation's gateway supervision.
enum class GatewayProcessKind {
  // An OpenClaw gateway that runs for this installation's state folder and
  // configuration.
  kGateway,
  // On its way out (is_ending).
  kEnding,
  // Any program that is no OpenClaw gateway.
  kNotGateway,
  // An OpenClaw gateway of another installation (another state folder or
  // configuration), or one whose setting cannot be read (another user's).
  kOtherInstallation,
};

// The kind of a process that runs `command` and was started with `setting`
// (none when it cannot be read), for the installation `ours`.
GatewayProcessKind judge_gateway_process(const platform::ProcessCommand& command,
                                         const std::optional<platform::ProcessSetting>& setting,
                                         const OpenclawFolders& ours,
                                         const std::optional<std::filesystem::path>& account_home);

struct GatewayProcessLook {
  GatewayProcessKind kind;
  // Its short name, as messages show it.
  std::string name;
};

// The process `pid` read now and judged for this installation; none when it
// is gone.
std::optional<GatewayProcessLook> look_at_gateway_process(ProcessId pid);

}  // namespace qm::commands::service
