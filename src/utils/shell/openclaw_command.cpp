/*
 * Builds the program, arguments, working folder and environment of an `openclaw` child, and the
 * environment of an npm child. openclaw_command() asks managed_openclaw_command() first and turns
 * to find_openclaw() only on an empty optional; an error there ends the call. Both forms take
 * their variables from openclaw_child_environment(). The list from extended_path() is the
 * children's PATH and also what find_openclaw() and launcher_target() search, so a folder added to
 * it changes what is found as well as what children see. The code here keeps no state between
 * calls, so two checks can differ when files change in between.
 */
#include "utils/shell/openclaw_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "platform/bounded_read.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"

namespace qm::shell {
namespace {

spdlog::logger& logger() {
  return log::get(log::kUtilsShell);
}

// Leaves the environment unset; managed_openclaw_command() fills it in. The script must come
// before the caller's arguments, so {"gateway", "status"} starts node with the script, "gateway"
// and "status".
platform::ChildSpec managed_form(const std::vector<std::string>& args) {
  platform::ChildSpec launch;
  launch.program = managed_node_exe().string();
  launch.args.push_back(managed_entry_script().string());
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.working_dir = openclaw_home();
  return launch;
}

constexpr std::string_view kGatewaySecretNames[] = {"OPENCLAW_GATEWAY_TOKEN",
                                                    "OPENCLAW_GATEWAY_PASSWORD"};

bool is_gateway_secret(std::string_view name) {
  return std::ranges::find(kGatewaySecretNames, name) != std::end(kGatewaySecretNames);
}

// What npm gets of the manager's environment, by name: where and as whom it
// runs, the locale, the temporary folder, and how it reaches a registry (the
// proxies, the certificate authorities, the registry npm is told to use).
bool given_to_npm(std::string_view name) {
  constexpr std::string_view kNames[] = {"HOME",
                                         "USER",
                                         "LOGNAME",
                                         "LANG",
                                         "LANGUAGE",
                                         "TMPDIR",
                                         "TMP",
                                         "TEMP",
                                         "HTTP_PROXY",
                                         "HTTPS_PROXY",
                                         "NO_PROXY",
                                         "ALL_PROXY",
                                         "http_proxy",
                                         "https_proxy",
                                         "no_proxy",
                                         "all_proxy",
                                         "SSL_CERT_FILE",
                                         "SSL_CERT_DIR",
                                         "NODE_EXTRA_CA_CERTS"};
  // npm reads its settings from variables named npm_config_<setting>, in
  // either case; `-` in a setting's name is written as `_`.
  constexpr std::string_view kNpmSettings[] = {"registry", "proxy", "https_proxy", "noproxy",
                                               "cafile",   "ca",    "strict_ssl"};
  constexpr std::string_view kNpmSetting = "npm_config_";
  if (std::ranges::find(kNames, name) != std::end(kNames) || name.starts_with("LC_")) return true;
  // Lowered before the prefix test, so either case passes: NPM_CONFIG_HTTPS_PROXY leaves
  // "https_proxy" and is kept, while npm_config_userconfig leaves "userconfig" and is dropped. The
  // names in kNames are matched in exact case, which is why the proxies stand there in both.
  auto lower = ascii_lower(name);
  if (!lower.starts_with(kNpmSetting)) return false;
  auto setting = std::string_view(lower).substr(kNpmSetting.size());
  return std::ranges::find(kNpmSettings, setting) != std::end(kNpmSettings);
}

}  // namespace

platform::EnvBlock openclaw_child_environment(bool with_home, GatewaySecret secret) {
  auto env = environment_for_openclaw();
  // With kWithheld both names go here and the token is not set below, so neither comes back. With
  // kGiven an inherited password passes through, and an inherited token stays when gateway_token()
  // gives none.
  if (secret == GatewaySecret::kWithheld)
    std::erase_if(env, [](const platform::EnvVar& var) { return is_gateway_secret(var.first); });
  platform::set_in_env_block(env, "OPENCLAW_CONFIG_PATH", openclaw_config_path().string());
  platform::set_in_env_block(env, "OPENCLAW_STATE_DIR", openclaw_state_dir().string());
  platform::set_in_env_block(env, "PATH", extended_path());
  platform::set_in_env_block(env, "OPENCLAW_NO_RESPAWN", "1");
  if (with_home) platform::set_in_env_block(env, kManagedInstallVariable, openclaw_home().string());
  if (secret == GatewaySecret::kGiven) {
    if (auto token = gateway_token())
      platform::set_in_env_block(env, "OPENCLAW_GATEWAY_TOKEN", *token);
  }
  return env;
}

platform::EnvBlock npm_environment() {
  auto env = platform::current_environment();
  std::erase_if(env, [](const platform::EnvVar& var) { return !given_to_npm(var.first); });
  // PATH is not among the kept names, so the inherited one has just been erased; without this line
  // npm would run with no PATH at all.
  platform::set_in_env_block(env, "PATH", extended_path());
  return env;
}

std::filesystem::path children_folder() {
  auto cache = cache_dir();
  std::string why;
  // The first call makes the folders above `children`, the second `children` itself as a private
  // folder. A failure of either fills `why` and ends in the warning and "/", so callers have no
  // error to handle.
  if (auto made = platform::create_parent_folders(cache / "children"); !made)
    why = made.error();
  else if (auto folder = platform::ensure_private_folder(cache, "children"))
    return *folder;
  else
    why = folder.error();
  logger().warn("[Shell] 无法创建子进程工作目录，改用根目录: {}", why);
  return "/";
}

platform::EnvBlock environment_for_openclaw() {
  auto env = platform::current_environment();
  std::erase_if(env, [](const platform::EnvVar& var) { return var.first == "OPENCLAW_HOME"; });
  return env;
}

Status check_managed_runtime() {
  if (auto script = managed_entry_script(); !platform::path_exists(script))
    return fail("托管 OpenClaw 入口不存在: {}", script.string());
  if (auto node = managed_node_exe(); !platform::path_exists(node))
    return fail("托管 Node Runtime 不存在: {}", node.string());
  return ok();
}

Result<std::optional<platform::ChildSpec>> managed_openclaw_command(
    const std::vector<std::string>& args) {
  // An incomplete runtime is an empty optional, which sends openclaw_command() on to a found
  // launcher. A file that vanishes before the tests below is an error instead, with no such
  // fallback.
  if (!check_managed_runtime()) return std::optional<platform::ChildSpec>{};
  // Tested again: a file may have vanished since.
  if (auto node = managed_node_exe(); !platform::path_exists(node))
    return fail("托管 Node Runtime 不存在: {}", node.string());
  if (auto script = managed_entry_script(); !platform::path_exists(script))
    return fail("托管 OpenClaw 入口不存在: {}", script.string());
  auto launch = managed_form(args);
  launch.environment = openclaw_child_environment(true);
  return std::optional<platform::ChildSpec>(std::move(launch));
}

// Order matters, since a lookup takes the first match: the user launcher and the managed Node come
// before anything inherited. Only the git folder is tested for existence; the others are listed
// whether they exist or not.
std::string extended_path() {
  std::vector<std::string> parts;
  parts.push_back(user_bin_dir().string());
  parts.push_back(managed_node_exe().parent_path().string());
  if (auto git = runtime_dir() / "tools" / "git" / "bin"; platform::path_exists(git))
    parts.push_back(git.string());
  if (auto home = platform::home_dir()) {
    auto text = home->string();
    for (const char* folder : {"/.local/bin", "/.npm-global/bin",
                               "/.local/share/fnm/aliases/default/bin", "/.volta/bin"})
      parts.push_back(text + folder);
    parts.push_back("/usr/local/bin");
  }
  // A PATH that is not valid UTF-8 is left out whole; find_openclaw() still tries it by itself as
  // its last step.
  if (auto inherited = platform::env_var("PATH");
      inherited && !inherited->empty() && is_valid_utf8(*inherited))
    parts.push_back(*inherited);
  return fmt::format("{}", fmt::join(parts, platform::kPathListSeparator));
}

std::optional<std::string> find_openclaw() {
  auto user_launcher = user_openclaw_cmd_path();
  bool skip_user_launcher = false;
  // This launcher counts only while the managed runtime is complete. Otherwise it is remembered as
  // unusable, because the search below may come upon the same path again.
  if (platform::path_exists(user_launcher)) {
    if (check_managed_runtime()) {
      logger().info("[Shell] 在用户入口找到 openclaw: {}", user_launcher.string());
      return user_launcher.string();
    }
    logger().warn("[Shell] 检测到 openclaw 包装器，但托管运行时缺失，跳过该入口: {}",
                  user_launcher.string());
    skip_user_launcher = true;
  }

  std::vector<path> candidates;
  if (auto home = platform::home_dir())
    candidates.push_back(*home / ".npm-global" / "bin" / "openclaw");
  candidates.push_back("/usr/local/bin/openclaw");
  auto search = extended_path();
  std::size_t start = 0;
  // Splits the list by hand: for "/a:/b" (size 5) `start` goes 0, 3, 6 and the loop ends. The last
  // folder has no separator after it, so `end` becomes the size and `start` passes it.
  while (start <= search.size()) {
    auto end = search.find(platform::kPathListSeparator, start);
    if (end == std::string::npos) end = search.size();
    auto folder = trim(std::string_view(search).substr(start, end - start));
    // An empty element would make the candidate a bare relative "openclaw", looked up in the
    // manager's current folder, so it is dropped.
    if (!folder.empty()) candidates.push_back(path(std::string(folder)) / "openclaw");
    start = end + 1;
  }
  for (const auto& candidate : candidates) {
    // Compares the paths as written, without following links.
    if (skip_user_launcher && candidate == user_launcher) continue;
    if (platform::path_exists(candidate)) {
      logger().info("[Shell] 在 {} 找到 openclaw", candidate.string());
      return candidate.string();
    }
  }
  // The manager's own search path, as the system would find a bare name.
  if (platform::find_program("openclaw", platform::env_var("PATH").value_or("")))
    return std::string("openclaw");
  return std::nullopt;
}

std::optional<std::filesystem::path> launcher_target(const std::string& launcher) {
  auto program = platform::find_program(launcher, extended_path());
  if (!program) return std::nullopt;
  // With an error code, canonical() reports a broken or looping link here instead of throwing.
  std::error_code error;
  auto target = std::filesystem::canonical(*program, error);
  if (error) return std::nullopt;
  return target;
}

std::optional<Json> openclaw_package_manifest(const std::filesystem::path& folder) {
  auto file = folder / "package.json";
  if (!platform::path_exists(file)) return std::nullopt;
  auto text = platform::read_file_up_to(file, kPackageManifestLimitBytes);
  if (!text) return std::nullopt;
  auto manifest = parse_json(*text);
  // The object test comes before the member is read; a manifest without a name reads as "" and is
  // refused like a foreign package.
  if (!manifest || !manifest->is_object() || manifest->value("name", "") != "openclaw")
    return std::nullopt;
  return std::move(*manifest);
}

Result<platform::ChildSpec> openclaw_command(const std::vector<std::string>& args) {
  if (auto managed = QM_TRY(managed_openclaw_command(args))) {
    logger().debug("[Shell] 托管运行时: 直接执行 node openclaw.mjs");
    return std::move(*managed);
  }
  auto launcher = find_openclaw();
  if (!launcher) {
    logger().warn("[Shell] 找不到 openclaw 命令");
    return fail("找不到 openclaw 命令，请确保已通过 npm install -g openclaw 安装");
  }
  logger().debug("[Shell] openclaw 路径: {}", *launcher);
  logger().debug("[Shell] 扩展 PATH: {}", extended_path());
  // Asked anew for the found launcher: it is true here only if the missing files have appeared
  // since the managed form was turned down. One answer decides both the working folder and
  // kManagedInstallVariable, so the two agree.
  bool runtime_complete = check_managed_runtime().has_value();
  platform::ChildSpec launch;
  launch.program = *launcher;
  launch.args = args;
  launch.working_dir = runtime_complete ? openclaw_home() : children_folder();
  launch.environment = openclaw_child_environment(runtime_complete);
  return launch;
}

}  // namespace qm::shell
