#pragma once
// The steps of a configuration save that other subsystems own, reached through
// hooks that their owners install at start-up. A hook that is not installed
// means its step is skipped, as described at each member, with a log line
// that says so; nothing is faked. Every process that runs commands connects
// them first (app/subsystems.h).
// Every hook but the gateway refresh runs while the caller holds
// CONFIG_WRITE_LOCK, so it must not take that lock itself; the refresh runs
// after the lock was released (its fallback start takes it).
//
//   install_config_hooks([](ConfigHooks& hooks) {
//     hooks.set_prevent_sleep = [](bool on) { return set_prevent_sleep(on); };
//   });

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::config {

// What the save needs of one built-in media script: its id, the section of
// `tools.media` it serves ("image", "audio", "video") and its launcher path.
struct MediaScriptRoute {
  std::string id;
  std::string capability;
  std::string command;
};

// One protected file: its normalised path and its lock key.
struct FileLockEntry {
  std::string path;
  std::string key;
};

// What a save changed of what the gateway reads.
struct SavedForGateway {
  // openclaw.json, in what OpenClaw reads of it (not the manager's settings).
  bool config = false;
  // The env file beside it, which OpenClaw reads only when its process starts.
  bool env = false;
  // Where the gateway listens (gateway.bind, customBindHost, port, tls),
  // which only a new gateway process takes up.
  bool listener = false;
};

struct ConfigHooks {
  // The shell's keep-awake switch. Not installed: `save_config` leaves
  // keep-awake as it is.
  std::function<Status(bool enabled)> set_prevent_sleep;

  // Makes a running gateway pick up a saved change. Called before the first
  // write: what the refresh must know of the moment before it (where the
  // gateway's logs end) is taken then, and the answer is called after the
  // save with its label and what it changed. Not installed: no refresh, as
  // when the gateway is down.
  std::function<std::function<Status(std::string_view label, const SavedForGateway& saved)>()>
      prepare_gateway_refresh;

  // Writes the built-in media scripts and answers their routes. Not
  // installed: no scripts are written and the commands of the `tools.media`
  // entries are saved as they are.
  std::function<Result<std::vector<MediaScriptRoute>>(const ConfigWriteGuard& held)>
      ensure_builtin_media_scripts;

  // The agents' workspace path rule. Not installed: a text
  // `agents.defaults.workspace` is saved and shown as it is.
  std::function<std::string(std::string_view workspace)> normalize_workspace_path;

  // Protected-file locks: the lock list of an effective configuration, the
  // elevated "lock"/"unlock" request for a set of paths, and the refill of the
  // process-wide registry. Unless all three are installed the save does no
  // lock step at all (no lists, no elevation, registry untouched).
  std::function<Result<std::vector<FileLockEntry>>(const Json& effective)> build_file_lock_list;
  std::function<Status(std::string_view operation, const std::vector<std::string>& paths)>
      request_privileged_lock;
  std::function<void(const std::vector<FileLockEntry>& entries)> replace_file_lock_registry;
};

// A copy of the installed hooks (safe to call from any thread).
ConfigHooks config_hooks();

// Lets an owner set its own members; the others stay as they are.
void install_config_hooks(const std::function<void(ConfigHooks&)>& edit);

}  // namespace qm::commands::config
