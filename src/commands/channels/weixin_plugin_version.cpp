#include "commands/channels/weixin_plugin_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/installer/node_range.h"
#include "platform/child_process.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::channels {
namespace {

spdlog::logger& version_log() {
  return log::get(log::kConfig);
}

using PluginVersion = std::array<long, 3>;

// "2.4.9" exactly, as semantic versions write numbers: digits only, no
// leading zero. A sign, a pre-release or build suffix, or anything else, is none.
std::optional<PluginVersion> plain_version(std::string_view text) {
  PluginVersion parts{};
  for (std::size_t index = 0; index < parts.size(); ++index) {
    auto stop = index + 1 < parts.size() ? text.find('.') : text.size();
    if (stop == std::string_view::npos) return std::nullopt;
    auto field = text.substr(0, stop);
    if (field.empty() || !std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; }) ||
        (field.size() > 1 && field.front() == '0'))
      return std::nullopt;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parts[index]);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    text.remove_prefix(std::min(text.size(), stop + 1));
  }
  return parts;
}

// A plain version at or after the first that ships compiled code.
std::optional<PluginVersion> installable_version(const WeixinPluginRelease& release) {
  auto version = plain_version(release.version);
  static const auto first_compiled = plain_version(kFirstCompiledWeixinPlugin);
  if (!version || *version < *first_compiled) return std::nullopt;
  return version;
}

// Whether one stated range takes the release; none when it cannot be read.
// The ranges are npm's (">=2026.5.12"); OpenClaw's release numbers compare as
// semantic versions do.
std::optional<bool> range_accepts(std::string_view range, std::string_view host) {
  if (trim(range).empty()) return std::nullopt;
  return installer::node_version_in_range(host, range);
}

// Accepted, refused, or a range that could not be read.
enum class HostVerdict { kAccepted, kRefused, kUnreadable };

HostVerdict judge_release(const WeixinPluginRelease& release, std::string_view host) {
  bool unreadable = false;
  for (const auto& range : release.host_ranges) {
    auto accepts = range_accepts(range, host);
    if (!accepts)
      unreadable = true;
    else if (!*accepts)
      return HostVerdict::kRefused;
  }
  return unreadable ? HostVerdict::kUnreadable : HostVerdict::kAccepted;
}

const Json* metadata_member(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A stated range as text; a value of another type stays as an empty range.
void add_host_range(std::vector<std::string>& ranges, const Json* value) {
  if (!value || value->is_null()) return;
  ranges.push_back(value->is_string() ? value->get<std::string>() : std::string());
}

// The npm of OpenClaw's children, with their search path and home: the
// registry and its settings are those the install then uses. It is given no
// secret and runs in the manager's own folder, where no project's `.npmrc`
// can name a registry. No retries, so an unreachable registry answers within
// the limit.
Result<std::string> run_npm_view() {
  platform::ChildSpec launch{.program = "npm",
                             .args = weixin_plugin_npm_view_args(),
                             .environment = shell::npm_environment(),
                             .working_dir = shell::children_folder()};
  platform::set_in_env_block(*launch.environment, "NPM_CONFIG_UPDATE_NOTIFIER", "false");
  auto ended =
      platform::run_with_limit(launch, kWeixinPluginViewLimit, std::chrono::milliseconds(100));
  if (!ended) return fail("无法运行 npm: {}", ended.error());
  if (ended->timed_out) return fail("npm view 超时（{}秒）", kWeixinPluginViewLimit.count());
  const auto& output = ended->output;
  if (output.exit_code != 0) {
    // npm words a failure on its error output, and with --json once more as
    // a document on the standard output.
    auto said = trim(output.stderr_bytes);
    if (said.empty()) said = trim(output.stdout_bytes);
    auto text = utf8_lossy(said.substr(0, 400));
    if (text.empty()) return fail("npm view 失败（退出码 {}）", output.exit_code);
    return fail("npm view 失败（退出码 {}）: {}", output.exit_code, text);
  }
  auto printed = output.stdout_bytes.size() + output.stdout_dropped.count;
  if (printed > kWeixinPluginViewBytes) return fail("npm view 输出过长（{} 字节）", printed);
  return std::move(ended->output.stdout_bytes);
}

}  // namespace

std::span<const WeixinPluginRelease> builtin_weixin_plugin_releases() {
  static const std::array<WeixinPluginRelease, 1> releases{{
      {"2.4.9", {">=2026.5.12"}},
  }};
  return releases;
}

std::vector<std::string> weixin_plugin_npm_view_args() {
  // A range rather than the bare name: npm then prints every matching
  // version's fields, not only the newest's.
  return {"view",
          fmt::format("{}@>=0.0.0", kWeixinPluginName),
          "version",
          "peerDependencies",
          "openclaw.install.minHostVersion",
          "--json",
          "--fetch-retries=0"};
}

Result<std::vector<WeixinPluginRelease>> read_weixin_plugin_releases(std::string_view output) {
  auto parsed = parse_json(trim(output));
  if (!parsed) return fail("npm view 输出无法解析: {}", parsed.error());
  Json entries = parsed->is_array() ? std::move(*parsed) : Json::array({std::move(*parsed)});
  std::vector<WeixinPluginRelease> releases;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    const auto* version = metadata_member(entry, "version");
    if (!version || !version->is_string()) continue;
    WeixinPluginRelease release{.version = version->get<std::string>(), .host_ranges = {}};
    if (const auto* peers = metadata_member(entry, "peerDependencies"); peers && peers->is_object())
      add_host_range(release.host_ranges, metadata_member(*peers, "openclaw"));
    add_host_range(release.host_ranges, metadata_member(entry, "openclaw.install.minHostVersion"));
    releases.push_back(std::move(release));
  }
  if (releases.empty()) return fail("npm view 输出中没有版本");
  return releases;
}

std::optional<std::string> pick_weixin_plugin_version(std::span<const WeixinPluginRelease> releases,
                                                      std::optional<std::string_view> host) {
  std::optional<PluginVersion> best;
  std::optional<std::string> chosen;
  for (const auto& release : releases) {
    auto version = installable_version(release);
    if (!version) continue;
    if (host) {
      auto verdict = judge_release(release, *host);
      if (verdict == HostVerdict::kRefused) continue;
      if (verdict == HostVerdict::kUnreadable && releases.size() != 1) continue;
    }
    if (!best || *version > *best) {
      best = version;
      chosen = release.version;
    }
  }
  return chosen;
}

std::optional<std::string> weixin_plugin_needed_release(
    std::span<const WeixinPluginRelease> releases) {
  std::optional<PluginVersion> oldest;
  std::optional<std::string> needed;
  for (const auto& release : releases) {
    if (!installable_version(release)) continue;
    // A version needs the newest of the releases its ranges name.
    std::optional<PluginVersion> newest;
    std::string text;
    for (const auto& range : release.host_ranges) {
      auto bound = trim(range);
      if (!bound.starts_with(">=")) continue;
      bound = trim(bound.substr(2));
      auto number = plain_version(bound);
      if (number && (!newest || *number > *newest)) {
        newest = number;
        text = std::string(bound);
      }
    }
    if (newest && (!oldest || *newest < *oldest)) {
      oldest = newest;
      needed = std::move(text);
    }
  }
  return needed;
}

std::string no_weixin_plugin_fits_text(const NoWeixinPluginFits& verdict) {
  return fmt::format("当前 OpenClaw {} 无法安装已发布的微信插件，需要 {} 或更新版本", verdict.host,
                     verdict.needed);
}

std::optional<std::string> installed_host_release() {
  auto text = config::installed_openclaw_version();
  if (!text) return std::nullopt;
  auto number = config::release_number(*text);
  if (!number) return std::nullopt;
  return fmt::format("{}.{}.{}", number->year, number->month, number->day);
}

std::optional<std::string> builtin_weixin_plugin_refusal() {
  auto host = installed_host_release();
  if (!host) return std::nullopt;
  auto table = builtin_weixin_plugin_releases();
  if (pick_weixin_plugin_version(table, *host)) return std::nullopt;
  return no_weixin_plugin_fits_text(
      {.host = *host, .needed = weixin_plugin_needed_release(table).value_or("")});
}

std::variant<std::string, NoWeixinPluginFits> resolve_weixin_plugin_version() {
  auto host = installed_host_release();
  auto host_text = host.value_or("未知");
  std::optional<std::string> needed;
  if (auto output = run_npm_view(); !output) {
    version_log().warn("[微信插件] 读取已发布版本失败，使用内置版本表: {}", output.error());
  } else if (auto releases = read_weixin_plugin_releases(*output); !releases) {
    version_log().warn("[微信插件] 读取已发布版本失败，使用内置版本表: {}", releases.error());
  } else if (auto picked = pick_weixin_plugin_version(*releases, host)) {
    version_log().info("[微信插件] OpenClaw {} 适用的最新版本: {}", host_text, *picked);
    return *picked;
  } else {
    version_log().warn("[微信插件] 已发布版本中没有适用于 OpenClaw {} 的，使用内置版本表",
                       host_text);
    needed = weixin_plugin_needed_release(*releases);
  }
  auto table = builtin_weixin_plugin_releases();
  if (auto picked = pick_weixin_plugin_version(table, host)) return *picked;
  // Only a known release gets here (without one the newest version is
  // taken), and the table states the release each of its versions needs.
  if (!needed) needed = weixin_plugin_needed_release(table);
  return NoWeixinPluginFits{.host = host_text, .needed = needed.value_or("")};
}

}  // namespace qm::commands::channels
