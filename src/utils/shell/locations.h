#pragma once
// Where OpenClaw and the manager keep their files. Nothing is cached: every
// call reads the environment and the home folder afresh, so all callers agree
// on the locations at any moment.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::shell {

using std::filesystem::path;

// OPENCLAW_STATE_DIR (trimmed) when set, valid UTF-8 and not blank; otherwise
// ~/.openclaw; the literal "~/.openclaw" when the home folder is unknown.
path openclaw_state_dir();
// OPENCLAW_CONFIG_PATH under the same rule; otherwise <state>/openclaw.json.
path openclaw_config_path();
// openclaw.json is read no further than this. Real ones are a few KiB (a large
// model catalogue some hundreds): a file far past that is no configuration
// anyone wrote, and reading it costs gigabytes and minutes.
inline constexpr std::size_t kOpenclawConfigLimitBytes = 8 * 1024 * 1024;
// A package.json is read no further than this: OpenClaw's own and its
// plug-ins' are a few KiB.
inline constexpr std::size_t kPackageManifestLimitBytes = 1024 * 1024;
path env_file_path();          // <state>/env
path cache_dir();              // <state>/cache (not created here)
path package_cache_dir();      // <state>/cache/packages
path manager_log_path();       // <state>/logs/manager.log
path manager_settings_path();  // <state>/manager-settings.json

// The managed install folder ~/openclaw ("~/openclaw" when the home is unknown),
// with its entry script and the Node runtime below `.runtime`.
path openclaw_home();
path runtime_dir();           // <home>/.runtime
path managed_node_exe();      // <home>/.runtime/node/bin/node
path managed_entry_script();  // <home>/openclaw.mjs
// The user's launcher folder and the `openclaw` launcher the installer puts there.
path user_bin_dir();            // ~/.local/bin
path user_openclaw_cmd_path();  // ~/.local/bin/openclaw

// The platform word of this build.
std::string_view platform_name();

// The user path rule: trimmed; empty gives none; "~" is the home folder;
// "~/rest" (or "~\rest") lies in it; an absolute path stays; anything else lies
// in the state folder. None where the home folder is needed but unknown.
std::optional<path> expand_user_path(std::string_view text);

}  // namespace qm::shell
