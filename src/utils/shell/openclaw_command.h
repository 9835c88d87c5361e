#pragma once
// How the `openclaw` program is found and started. Two forms:
//  - managed: the Node runtime of the managed install running its entry script
//    (`<home>/.runtime/node/bin/node <home>/openclaw.mjs args...`, working
//    folder and QUENLOW_OPENCLAW_HOME = the install folder);
//  - found: an `openclaw` launcher on this machine (find_openclaw), run directly.
// Every `openclaw` child gets the manager's environment without OPENCLAW_HOME
// plus OPENCLAW_CONFIG_PATH, OPENCLAW_STATE_DIR, PATH = extended_path(),
// OPENCLAW_NO_RESPAWN=1 (otherwise OpenClaw re-spawns itself as a detached
// child that escapes time limits), QUENLOW_OPENCLAW_HOME where it applies, and
// OPENCLAW_GATEWAY_TOKEN when gateway_token() gives one (read at build time).
// A found launcher runs in children_folder(), never in the folder the manager
// was started from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/child_process.h"
#include "platform/environment.h"

namespace qm::shell {

// Where the launcher, the service host's gateway and the plug-in launchers
// find the managed install. Not OPENCLAW_HOME: OpenClaw reads that as the
// user's home and would resolve every `~/` path of openclaw.json (an agent
// workspace) inside the install folder, which the next update clears.
inline constexpr std::string_view kManagedInstallVariable = "QUENLOW_OPENCLAW_HOME";

// The manager's environment as an OpenClaw child starts from: without an
// inherited OPENCLAW_HOME, so OpenClaw expands `~` to the home the manager
// itself uses.
platform::EnvBlock environment_for_openclaw();

// Whether a child gets the gateway's token: `openclaw` speaks to the gateway,
// a helper that runs a plug-in's own code from the registry never does.
enum class GatewaySecret { kGiven, kWithheld };

// The whole environment of an OpenClaw child as the header says (the same for
// both forms, and for the manager's own Node helpers that load OpenClaw's
// plug-ins); QUENLOW_OPENCLAW_HOME only `with_home`; with `kWithheld`, no
// OPENCLAW_GATEWAY_TOKEN or OPENCLAW_GATEWAY_PASSWORD, not even inherited.
platform::EnvBlock openclaw_child_environment(bool with_home,
                                              GatewaySecret secret = GatewaySecret::kGiven);

// The environment npm runs with: only what it needs of the manager's (HOME,
// USER, LOGNAME, the locale, the temporary folder, the proxy and certificate
// authority settings and the npm settings `registry`, `proxy`, `https-proxy`,
// `noproxy`, `cafile`, `ca` and `strict-ssl`), with PATH = extended_path().
// A secret of any name (a bot token, a provider key, the gateway's token)
// stays out: npm expands `${VAR}` of an `.npmrc` into the headers it sends a
// registry, and runs the install scripts of what it installs.
platform::EnvBlock npm_environment();

// The working folder of a child that has no folder of OpenClaw's to run in:
// a private folder of the manager's own in the state folder's cache, else
// "/". Never the folder the manager was started from, where a cloned
// repository's `.npmrc` or `.env` would steer the child.
std::filesystem::path children_folder();

// Ok when both the entry script and the managed Node runtime exist; the entry
// script is tested first. "托管 OpenClaw 入口不存在: {}" / "托管 Node Runtime 不存在: {}".
Status check_managed_runtime();

// The managed form, none when the managed runtime is incomplete.
Result<std::optional<platform::ChildSpec>> managed_openclaw_command(
    const std::vector<std::string>& args);

// The search path of `openclaw` children and Node programs: the user launcher
// folder, the managed Node folder, the managed portable git when present, the
// usual per-user Node install folders, then the manager's own PATH; joined
// with ":" (nothing removed).
std::string extended_path();

// The path or bare name of an `openclaw` launcher, none when there is none.
std::optional<std::string> find_openclaw();

// The file the system runs for the found `launcher`: a bare name looked up on
// extended_path() (the search path of `openclaw` children), links followed;
// none when it cannot be resolved.
std::optional<std::filesystem::path> launcher_target(const std::string& launcher);

// The package.json of the OpenClaw package in `folder` (one named "openclaw"),
// none without one.
std::optional<Json> openclaw_package_manifest(const std::filesystem::path& folder);

// The ready-to-start `openclaw` child (managed form first).
Result<platform::ChildSpec> openclaw_command(const std::vector<std::string>& args);

}  // namespace qm::shell
