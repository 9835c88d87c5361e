#pragma once
// The OpenClaw plug-ins that four channels need (Feishu/Lark, WeChat as
// `openclaw-weixin`, DingTalk, QQ Bot): whether each is present, its
// installation, and the login wizards that this manager leaves to the user.
//
// The packages are fixed, but for WeChat's, whose version is chosen for the
// installed release (weixin_plugin_version.h). A variable of the same purpose
// overrides each (QUENLOW_FEISHU_PLUGIN_PACKAGE, QUENLOW_WEIXIN_PLUGIN_PACKAGE,
// QUENLOW_DINGTALK_PLUGIN_PACKAGE, QUENLOW_QQBOT_PLUGIN_PACKAGE), so that a
// machine whose registry lacks a pinned version, or a test, can name another
// source.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/answers.h"

namespace qm::commands::channels {

enum class PluginChannel { kFeishu, kWeixin, kDingtalk, kQqbot };

// The package that the installation of the channel's plug-in passes to
// `openclaw plugins install`. WeChat's asks npm which versions are published
// (up to kWeixinPluginViewLimit), and fails with no_weixin_plugin_fits_text
// when none installs on the installed release.
Result<std::string> plugin_package(PluginChannel channel);

// Why `openclaw plugins install` failed, as one line of its error text,
// colours removed: npm's line that gives the reason ("… failed, reason: …"),
// else the first line that is neither progress ("Downloading …"), a log
// line ("[sqlite/…] …"), npm's code or log notes, nor OpenClaw's second try
// as a hook pack; the runner's own words for a time-out; else the last line.
std::string plugin_install_reason(std::string_view error);

// Sent while a plug-in installs, one event per step, so that a page can say
// what the minute-long wait is spent on.
inline constexpr std::string_view kPluginInstallStepEvent = "channels:plugin-install";

// The community Feishu plug-in that the channel test's hint names.
inline constexpr std::string_view kCommunityFeishuPackage = "@m1heng-clawd/feishu";

struct PluginFound {
  std::string name;
  std::optional<std::string> version;
};
struct PluginNotFound {};
// Found, not found, or the last error of reading the plug-in list.
using PluginQuery = std::variant<PluginFound, PluginNotFound, std::string>;

// The entry of plug-in `id` in the output of `openclaw plugins list --json`,
// none when no entry has that id. The output is read leniently: the command
// may print warnings before the document and a summary after it, so the
// document is the whole output when it is an array of entries, else its
// brace span (cli::brace_span: the first "{" through the "}" that closes it). A key given twice in
// the entry is refused: which value the command meant is unknown. Errors: "无法从 plugins list
// 输出中提取 JSON", "解析 plugins list JSON 失败: {}", "plugins list JSON 中缺少 plugins 数组",
// "duplicate field `{}`".
Result<std::optional<Json>> plugin_inventory_entry(std::string_view output, std::string_view id);

// The first candidate id that `openclaw plugins list --json` lists (fetched
// anew per candidate), else the plug-in's package.json in the managed
// install's dist/extensions/<folder> or extensions/<folder>.
PluginQuery query_plugin_status(const std::vector<std::string>& candidate_ids,
                                std::string_view folder);

// The status of one channel's plug-in; never fails (an unreadable list reads
// as not installed, with a warning logged).
PluginStatus plugin_status(PluginChannel channel);
PluginStatus feishu_plugin_status();
WeixinPluginStatus weixin_plugin_status();
PluginStatus dingtalk_plugin_status();
PluginStatus qqbot_plugin_status();

// The commands `check_<channel>_plugin`.
Result<PluginStatus> check_feishu_plugin();
Result<WeixinPluginStatus> check_weixin_plugin();
Result<PluginStatus> check_dingtalk_plugin();
Result<PluginStatus> check_qqbot_plugin();

// The commands `install_<channel>_plugin`: installs the package when the
// status query does not find the plug-in, then checks again. Never enables
// the plug-in.
Result<std::string> install_channel_plugin(PluginChannel channel);
Result<std::string> install_feishu_plugin();
Result<std::string> install_weixin_plugin();
Result<std::string> install_dingtalk_plugin();
Result<std::string> install_qqbot_plugin();
// The WeChat installation, the first step of the WeChat QR login.
Result<std::string> ensure_weixin_plugin_installed();

// `openclaw plugins install <package>`. A source outside the release's own
// registry gets --force only when the release refuses it without (2026.9
// does, naming the flag; 2026.5 reads --force as "overwrite" and never asks),
// and --accept-capabilities only when a failure names it (2026.5 refuses that
// flag). The program's output, or its error text.
Result<std::string> run_plugin_install(std::string_view package);

// `start_channel_login`: installs and enables the channel's plug-in where it
// has one (outcomes ignored) and always fails with the command the user runs
// by hand; "不支持 {} 的登录向导" for any other type.
Result<std::string> start_channel_login(const std::string& channel_type);

}  // namespace qm::commands::channels
