#pragma once
// Processes as gateway supervision sees them: who listens on a TCP port,
// whether a process still runs, what it runs, ending a process with its
// children, and what a running process costs. Every failure to look reads as
// the harmless answer: no listener, not alive, nothing measured.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace qm::platform {

using ProcessId = std::uint32_t;

// This process.
ProcessId current_process_id();

// The numeric id of the user this process runs as.
std::uint32_t current_user_id();

// The process that started `pid` (or adopted it when that one ended); none
// for the system's first process and for one that does not exist (any more).
std::optional<ProcessId> parent_process_id(ProcessId pid);

// The processes that listen on `port` (any local address, IPv4 first, then
// IPv6), one entry per listening socket in the system's own order: a process
// that listens on 127.0.0.1 and ::1 occurs twice. Sockets whose owner cannot
// be seen are left out.
std::vector<ProcessId> listeners_on_port(std::uint16_t port);

// The process exists and has not ended (a process that ended but was not yet
// collected by its parent counts as ended). One whose main thread has ended
// while another of its threads runs is alive: it still holds its files and
// sockets, and a killed one does so until its last thread is gone.
bool is_process_alive(ProcessId pid);

// What a process runs, as the system lists it. The name and the command line
// are the process's own to change: a program may retitle itself (Node does so
// for `process.title`), which rewrites both. The executable it cannot change.
struct ProcessCommand {
  // The short name that process lists show (at most 15 bytes on Linux).
  std::string name;
  // The command line, program first; empty arguments are left out. Empty
  // for a process on its way out: the system lets go of its memory, where
  // the command line lives, before it closes its files and sockets.
  std::vector<std::string> arguments;
  // The program file it runs (Node for a Node script, whatever its title);
  // empty when it cannot be read (another user's process, one on its way out).
  std::filesystem::path executable;
};

// None when the process does not exist (any more) or cannot be read.
std::optional<ProcessCommand> process_command(ProcessId pid);

// What a process of this user was started with that tells where it works:
// its environment as it was at its start (what it changed in its own since is
// not seen) and its working folder now.
struct ProcessSetting {
  EnvBlock environment;
  std::filesystem::path working_dir;
};

// None for a process of another user (whose setting is not this user's to
// read), and for one that does not exist, has ended or is on its way out.
std::optional<ProcessSetting> process_setting(ProcessId pid);

// What tells a process from a later one that was given the same id: when it
// started, in the system's own terms, and the boot it started in. Both are
// kept as text and only compared.
struct ProcessIdentity {
  std::string started;
  std::string boot;
  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// None when the process does not exist (any more), has ended (as
// `is_process_alive` counts it) or cannot be read.
std::optional<ProcessIdentity> process_identity(ProcessId pid);

// The TCP ports on which the process itself listens (any local address), each
// once, lowest first. A socket it shares with a child (inherited across fork)
// counts; a child's own socket does not.
std::vector<std::uint16_t> listening_ports_of(ProcessId pid);

// The files a process holds open, each once, by the path the system names
// it with (one removed since under its last name); sockets, pipes and the
// like are left out. None when its descriptors cannot be looked at (another
// user's process, one that does not exist or has ended).
std::optional<std::vector<std::filesystem::path>> open_files_of(ProcessId pid);

// Asks the process and all its descendants to end: `force` false lets them
// shut down in order, true ends them at once. Processes that vanish meanwhile
// are passed over; nothing is reported.
void end_process_tree(ProcessId pid, bool force);

// The process groups of the processes in the session `session` (the session
// leader's pid), each once. The caller must still hold the leader's pid (its
// child, not yet collected), or the number may name another session.
std::vector<ProcessId> session_process_groups(ProcessId session);

struct ProcessUsage {
  // Resident memory (the working set) in bytes.
  std::optional<std::uint64_t> resident_bytes;
  std::optional<std::chrono::system_clock::time_point> started_at;
};

// None when the process does not exist or cannot be read.
std::optional<ProcessUsage> process_usage(ProcessId pid);

// Whether the process watches `file` for changes: a watch on the file as it
// is now (Node's fs.watch on Linux: an inotify watch on its inode). None when
// the file or the process's descriptors cannot be looked at.
std::optional<bool> watches_file(ProcessId pid, const std::filesystem::path& file);

}  // namespace qm::platform
