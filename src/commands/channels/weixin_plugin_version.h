#pragma once
// Which version of the WeChat plug-in to install. Its publisher keeps only a
// few versions in the registry and drops old ones, and each version states
// the OpenClaw releases it runs on (`peerDependencies.openclaw`, and
// `openclaw.install.minHostVersion`, which OpenClaw itself enforces at
// install). A fixed pin soon names a version that is gone or one the
// installed release refuses, so the version is chosen at install time: the
// newest published one that ships compiled code and whose stated ranges all
// accept the installed release. When none does, the install says which
// release it needs instead of naming a command that cannot work.
//
// The published versions are read with `npm view`, the same npm (found on
// the search path of OpenClaw's children) and so the same registry settings
// that `openclaw plugins install` then uses. When that read fails, a table
// built into the manager stands in for it.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace qm::commands::channels {

inline constexpr std::string_view kWeixinPluginName = "@tencent-weixin/openclaw-weixin";

// One published version and the OpenClaw ranges it states. A stated value
// that is no text is kept as an empty range, which no release satisfies.
struct WeixinPluginRelease {
  std::string version;
  std::vector<std::string> host_ranges;
};

// The built-in table, newest first: the versions last seen in the registry
// with the minimum release each declares.
std::span<const WeixinPluginRelease> builtin_weixin_plugin_releases();

// The arguments given to npm for the read.
std::vector<std::string> weixin_plugin_npm_view_args();

// The longest the read may take, and the most output it may print.
inline constexpr std::chrono::seconds kWeixinPluginViewLimit{20};
inline constexpr std::size_t kWeixinPluginViewBytes = std::size_t{256} * 1024;

// The releases in the output of `npm view <name>@<range> version
// peerDependencies openclaw.install.minHostVersion --json`: an array of one
// object per version, or the object alone when one version matched.
// Entries without a text `version` are left out. "npm view 输出无法解析: {}"
// or "npm view 输出中没有版本" when nothing can be read.
Result<std::vector<WeixinPluginRelease>> read_weixin_plugin_releases(std::string_view output);

// The first version that ships compiled code: the 2.1 line carries only its
// TypeScript sources, which OpenClaw refuses to install ("requires compiled
// runtime output for TypeScript entry ./index.ts"), whatever its ranges say.
inline constexpr std::string_view kFirstCompiledWeixinPlugin = "2.4.0";

// The newest release whose every stated range accepts `host` (a release
// number "2026.9.6"); a release stating none is accepted. A range that
// cannot be read accepts nothing, except when that release is the only one
// offered: then OpenClaw is left to judge it. Pre-release and malformed
// versions, and those before kFirstCompiledWeixinPlugin, are never chosen.
// With no `host` (the installed release unknown) the newest version. None
// when nothing fits.
std::optional<std::string> pick_weixin_plugin_version(std::span<const WeixinPluginRelease> releases,
                                                      std::optional<std::string_view> host);

// The oldest release that some installable version (one pick would take on
// a release new enough) states it needs with ">=": "2026.5.12". None when no
// such version states one.
std::optional<std::string> weixin_plugin_needed_release(
    std::span<const WeixinPluginRelease> releases);

// The host release of the installed OpenClaw as "year.month.day", none when
// it cannot be told.
std::optional<std::string> installed_host_release();

// No published version installs on the installed release.
struct NoWeixinPluginFits {
  std::string host;
  std::string needed;
};

// "当前 OpenClaw {host} 无法安装已发布的微信插件，需要 {needed} 或更新版本".
std::string no_weixin_plugin_fits_text(const NoWeixinPluginFits& verdict);

// Why no version of the built-in table installs on the installed release
// (no_weixin_plugin_fits_text), told without asking the registry, so that a
// page can say so before any install is tried; none when the release is
// unknown or the table has a version for it.
std::optional<std::string> builtin_weixin_plugin_refusal();

// The version to install on the installed release: from the registry, else
// from the built-in table; when the release is known and neither has one
// for it, why not (so that no install, and no command for the user, is
// offered that cannot work).
std::variant<std::string, NoWeixinPluginFits> resolve_weixin_plugin_version();

}  // namespace qm::commands::channels
