#pragma once
// The gateway as a process: whether a process is an OpenClaw gateway, and
// this installation's, by what it runs and what it runs for; whether it still
// runs; ending it with its descendants.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_table.h"

namespace qm::commands::service {

using platform::ProcessId;

bool is_pid_alive(ProcessId pid);

// Polls until the process has ended; false when `timeout` passed first.
bool ended_within(ProcessId pid, std::chrono::milliseconds timeout);

// Ends a process and its descendants; the outcome is not reported.
void kill_process_tree(ProcessId pid, bool force);

// Ends a gateway with its descendants, gracefully first, then by force, and
// waits until it is gone (within the gateway timings' bounds).
void end_gateway_tree(ProcessId pid);

// What OpenClaw runs in a process, by what the process runs: only Node (the
// managed runtime's or another) runs OpenClaw, whatever a process is titled
// or which words its command line holds (`ssh host openclaw gateway` is ssh).
enum class OpenclawRun {
  kNone,
  // The gateway: Node titled as 2026.9 titles its running gateway
  // ("openclaw-gateway"), or running OpenClaw's entry (`openclaw.mjs`, the
  // `openclaw` it installs) with the `gateway` command, its subcommand (if
  // any) being `run`, as it runs until it has set its title; or a shell
  // running a launcher named `openclaw` so, until it gives way to Node.
  kGateway,
  // Some OpenClaw command: Node titled plain "openclaw", which is 2026.5's
  // title for every command, its gateway and `openclaw tui` alike. What the
  // process holds open tells which (see judge_gateway_process).
  kSomeCommand,
};

OpenclawRun openclaw_run_of(const platform::ProcessCommand& command);

// Whether a process is an OpenClaw gateway by what it runs alone
// (OpenclawRun::kGateway). Other OpenClaw commands that title themselves after
// their command (`openclaw tui` as "openclaw-tui") are not.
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

// What a gateway lock of a release says: the gateway that holds it, and the
// configuration it runs for.
struct GatewayLock {
  std::optional<ProcessId> pid;
  std::optional<std::filesystem::path> config_path;
};

// None when the file cannot be read or holds no JSON object.
std::optional<GatewayLock> read_gateway_lock(const std::filesystem::path& lock);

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

// The files a process holds open, read only when the judgement needs them;
// none when they cannot be looked at.
using OpenFilesReader = std::function<std::optional<std::vector<std::filesystem::path>>()>;

// The kind of a process that runs `command` and was started with `setting`
// (none when it cannot be read), for the installation `ours`.
//
// A process that is OpenClaw but not known to be its gateway by what it runs
// (OpenclawRun::kSomeCommand) is a gateway when it holds open what only a
// gateway holds: a gateway lock (2026.5's in the temporary folder, 2026.9's
// under the state folder), or the gateway logs the manager gives the gateway
// it launches. A gateway runs for this installation when its start setting
// names this installation's folders; where that setting names no state folder
// of its own (OPENCLAW_STATE_DIR), the gateway may have chosen another inside
// itself (`--profile work` is ~/.openclaw-work), and it is this
// installation's only when it holds open a file under its state folder or the
// gateway lock of its configuration.
GatewayProcessKind judge_gateway_process(const platform::ProcessCommand& command,
                                         const std::optional<platform::ProcessSetting>& setting,
                                         const OpenFilesReader& open_files,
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
