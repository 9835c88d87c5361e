/*
 * Finds out whether a messaging channel's OpenClaw plug-in is installed, installs it, and prepares
 * a channel login that the user finishes by hand. A fixed table row per channel supplies the ids,
 * folder, texts and package that the shared code works with. A status query asks the `openclaw`
 * plug-in list first and falls back to the package manifests on disk. An installation runs that
 * query, chooses a package, runs the install command and queries again, since only the second
 * query decides success. Failures while checking end up in the log and read as not installed,
 * while installation failures reach the caller as text.
 */
#include "commands/channels/channel_plugins.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "base/args.h"
#include "base/events.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_accounts.h"
#include "commands/channels/weixin_plugin_version.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/openclaw_cli/plugin_command.h"
#include "platform/bounded_read.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "utils/shell/extension_sync.h"
#include "utils/shell/locations.h"

namespace qm::commands::channels {
namespace {

// One channel whose OpenClaw plug-in the manager checks and installs.
struct PluginRow {
  // Ids to look for in the plug-in list, tried in this order. The first one also names the channel
  // in the install step events, so it must exist and its place matters.
  std::vector<std::string> candidate_ids;
  // Directory name below OpenClaw's extension directories, used when the list names none of the
  // ids; it also serves as the plug-in's name if the manifest there has none.
  std::string_view folder;
  std::string_view tag;
  // As the texts name it: "飞书插件", "QQ Bot 插件".
  std::string_view product;
  // The same after a Chinese verb ("检查", "开始安装", "安装"): a Latin word
  // gets a blank before it.
  std::string_view product_after_verb;
  // Environment variable whose non-blank value replaces the built-in package choice.
  std::string_view spec_variable;
  // Package installed when the variable is unset or blank; empty for WeChat, whose package is put
  // together in plugin_package.
  std::string_view default_spec;
  // Error text for an install command that succeeded although the query after it still finds no
  // plug-in.
  std::string_view missing_after_install;
};

constexpr std::string_view kMissingAfterInstall =
    "安装命令执行成功但插件未找到，请检查 openclaw 版本";

// The community DingTalk plug-in, published under its author's npm scope.
constexpr std::string_view kDingtalkPackage = "@largezhou/ddingtalk";

// The enumerator's value is the index into the table, so the rows must stand in the order of
// PluginChannel. A new channel needs its row at the matching position and a larger array size.
const PluginRow& row_of(PluginChannel channel) {
  static const std::array<PluginRow, 4> rows{{
      {{"feishu"},
       "feishu",
       "[飞书插件]",
       "飞书插件",
       "飞书插件",
       "QUENLOW_FEISHU_PLUGIN_PACKAGE",
       "@openclaw/feishu@2026.5.7",
       kMissingAfterInstall},
      {{"openclaw-weixin", "wechat"},
       "openclaw-weixin",
       "[微信插件]",
       "微信插件",
       "微信插件",
       "QUENLOW_WEIXIN_PLUGIN_PACKAGE",
       // Chosen per release when asked for (weixin_plugin_version.h).
       "",
       kMissingAfterInstall},
      {{"dingtalk", "ddingtalk"},
       "dingtalk",
       "[钉钉插件]",
       "钉钉插件",
       "钉钉插件",
       "QUENLOW_DINGTALK_PLUGIN_PACKAGE",
       kDingtalkPackage,
       "安装命令执行成功但插件未找到，请检查 openclaw 版本或社区插件发布状态"},
      {{"qqbot"},
       "qqbot",
       "[QQ Bot 插件]",
       "QQ Bot 插件",
       " QQ Bot 插件",
       "QUENLOW_QQBOT_PLUGIN_PACKAGE",
       "@openclaw/qqbot",
       kMissingAfterInstall},
  }};
  return rows[static_cast<std::size_t>(channel)];
}

spdlog::logger& config_log() {
  return log::get(log::kConfig);
}

// The pointer leads into `object` and is valid only as long as that lives. A value that is no
// object, a missing key and a member that is no text all give null, so callers need a single test.
const Json* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &*found;
}

// Looks for one id in one fresh plug-in list: found, not found, or why the
// list could not be read.
PluginQuery listed_plugin(const std::string& id) {
  // Each id costs a full run of `openclaw`, as nothing is kept between calls; a channel with two
  // candidate ids may run it twice per status query.
  auto listed = cli::text_result(cli::run_openclaw(
      {.args = {"plugins", "list", "--json"}, .limit = cli::openclaw_limits().plugins}));
  if (!listed) return listed.error();
  config_log().debug("[插件状态] plugins list --json 输出长度: {}", listed->size());
  auto plugin = plugin_inventory_entry(*listed, id);
  if (!plugin) return plugin.error();
  if (!*plugin) return PluginNotFound{};
  // The id stands in as the name until the entry offers a text of its own; the version stays empty
  // if the entry has none.
  PluginFound found{.name = id, .version = std::nullopt};
  if (const auto* name = string_member(**plugin, "name")) found.name = name->get<std::string>();
  if (const auto* version = string_member(**plugin, "version"))
    found.version = version->get<std::string>();
  return found;
}

// Fallback that reads `package.json` straight from OpenClaw's home, `dist/extensions` before
// `extensions`. A manifest that can't be read or parsed is passed over for the next place. One
// that parses counts as found even without a name or version.
std::optional<PluginFound> packaged_plugin(std::string_view folder) {
  auto home = shell::openclaw_home();
  for (const auto& file : {home / "dist" / "extensions" / folder / "package.json",
                           home / "extensions" / folder / "package.json"}) {
    // The read is bounded, so an oversized manifest is not taken into memory whole.
    auto text = platform::read_file_up_to(file, shell::kPackageManifestLimitBytes);
    if (!text) continue;
    auto package = parse_json(*text);
    if (!package) continue;
    PluginFound found{.name = std::string(folder), .version = std::nullopt};
    if (const auto* name = string_member(*package, "name")) found.name = name->get<std::string>();
    if (const auto* version = string_member(*package, "version"))
      found.version = version->get<std::string>();
    return found;
  }
  return std::nullopt;
}

std::string version_text(const std::optional<std::string>& version) {
  return version.value_or("");
}

// The status of a row, with its log lines.
PluginStatus status_of(PluginChannel channel) {
  const auto& row = row_of(channel);
  config_log().info("{} 检查{}安装状态...", row.tag, row.product_after_verb);
  // Three outcomes shrink to two here: a list that could not be read gives the caller the same
  // default answer as a missing plug-in, and only the log keeps the difference.
  auto outcome = query_plugin_status(row.candidate_ids, row.folder);
  if (auto* found = std::get_if<PluginFound>(&outcome)) {
    config_log().info("{} ✓ {}已安装: {} {}", row.tag, row.product, found->name,
                      optional_log_text(found->version));
    return {.installed = true, .version = found->version, .plugin_name = found->name};
  }
  if (auto* error = std::get_if<std::string>(&outcome)) {
    config_log().warn("{} 检查插件列表失败: {}", row.tag, *error);
    // DingTalk alone says so once more.
    if (channel == PluginChannel::kDingtalk)
      config_log().info("{} ✗ {}未安装", row.tag, row.product);
  } else {
    config_log().info("{} ✗ {}未安装", row.tag, row.product);
  }
  return {};
}

// The package a variable names for the channel's plug-in, none when it names none.
std::optional<std::string> chosen_package(PluginChannel channel) {
  // A variable holding only blanks counts as unset; otherwise the value is used trimmed but not
  // checked further.
  auto chosen = platform::env_var(row_of(channel).spec_variable);
  if (!chosen || trim(*chosen).empty()) return std::nullopt;
  return std::string(trim(*chosen));
}

}  // namespace

// The result has three states: an error when the output can't be understood, an empty optional
// when the list has no such id, and a copy of the entry otherwise. The copy matters because the
// parsed document ends with this call.
Result<std::optional<Json>> plugin_inventory_entry(std::string_view output, std::string_view id) {
  std::optional<ParsedJson> document;
  // A bare array is taken only if the whole trimmed output is one. With log lines around the JSON
  // this parse fails, and the part in braces is cut out below instead.
  if (auto whole = parse_json_noting_duplicate_keys(trim(output)); whole && whole->value.is_array())
    document = std::move(*whole);
  if (!document) {
    auto span = cli::brace_span(output);
    if (!span) return fail("无法从 plugins list 输出中提取 JSON");
    auto parsed = parse_json_noting_duplicate_keys(*span);
    if (!parsed) return fail("解析 plugins list JSON 失败: {}", parsed.error());
    document = std::move(*parsed);
  }
  const Json* plugins = &document->value;
  std::string pointer;
  if (!plugins->is_array()) {
    // A document that is neither array nor object takes the end iterator, and the test below stops
    // at its first condition before `found` is dereferenced.
    auto found = plugins->is_object() ? plugins->find("plugins") : plugins->end();
    if (!plugins->is_object() || found == plugins->end() || !found->is_array())
      return fail("plugins list JSON 中缺少 plugins 数组");
    // Two `plugins` members would leave it open which list counts, so the document is refused
    // rather than searched.
    if (JsonPlace{&document->duplicate_keys, ""}.repeats("plugins"))
      return fail("duplicate field `plugins`");
    plugins = &*found;
    // Kept in step with `plugins`: duplicate keys are recorded by the place of their object, so a
    // wrapped list must be searched for them below `/plugins` and a bare one from the root.
    pointer = "/plugins";
  }
  JsonPlace place{&document->duplicate_keys, pointer};
  for (std::size_t index = 0; index < plugins->size(); ++index) {
    const Json& plugin = (*plugins)[index];
    const auto* plugin_id = string_member(plugin, "id");
    // Ids are compared exactly, and entries without a text `id` are skipped instead of failing the
    // whole list.
    if (!plugin_id || plugin_id->get_ref<const std::string&>() != id) continue;
    auto entry = place.at(index);
    // Only keys repeated directly in the matching entry are refused. Repeats in other plug-ins or
    // in objects nested deeper have another place and don't block the answer.
    for (const auto& duplicate : document->duplicate_keys)
      if (duplicate.object == entry.pointer) return fail("duplicate field `{}`", duplicate.key);
    return std::optional<Json>(plugin);
  }
  return std::optional<Json>{};
}

// The environment's choice wins for every channel, then the row's default. Only WeChat without
// such a choice goes on to resolve a version, which can fail when none fits the release.
Result<std::string> plugin_package(PluginChannel channel) {
  const auto& row = row_of(channel);
  if (auto chosen = chosen_package(channel)) return *chosen;
  if (channel != PluginChannel::kWeixin) return std::string(row.default_spec);
  auto version = resolve_weixin_plugin_version();
  if (auto* none = std::get_if<NoWeixinPluginFits>(&version))
    return fail(no_weixin_plugin_fits_text(*none));
  // Pins the resolved version, giving the form name@version.
  return fmt::format("{}@{}", kWeixinPluginName, std::get<std::string>(version));
}

// Condenses the output of a failed installation to one line for the user. The runner's own message
// wins, then the first line with "reason: " that is not passed over, then the first other such
// line, and last the final non-blank line. Output without any text gives an empty string.
std::string plugin_install_reason(std::string_view error) {
  auto text = cli::strip_ansi(error);
  // The runner's words come first and say it all: the output after them is
  // the part the run got through before its end.
  for (std::string_view runner : {"执行 openclaw 超时", "执行 openclaw 失败"})
    if (text.starts_with(runner)) {
      // Keeps the first line up to and including the closing bracket: "执行 openclaw 失败（X）: Y"
      // becomes "执行 openclaw 失败（X）". The added size is that of the bracket in bytes, which leaves
      // out only the colon and what follows.
      auto line = cli::output_lines(text).front();
      if (auto colon = line.find("）: "); colon != std::string_view::npos)
        line = line.substr(0, colon + std::string_view("）").size());
      return std::string(trim(line));
    }
  // Lines that tell nothing about the cause: npm's codes and log hints, peer links, progress and
  // subsystem logs.
  auto passed_over = [](std::string_view line) {
    static constexpr std::array<std::string_view, 6> kNotes{
        "npm error code ", "npm error errno ",       "npm ERR! code ",
        "npm ERR! errno ", "A complete log of this", "Also not a valid hook pack"};
    if (std::ranges::any_of(kNotes, [&](auto note) { return line.contains(note); })) return true;
    if (line.starts_with("Linked peerDependency")) return true;
    // Progress ("Downloading @x/y@1.0…") and a subsystem's log ("[sqlite/transaction] …").
    if (line.ends_with("…") || line.ends_with("...")) return true;
    // A tag counts as a subsystem's only without a blank inside. For "[a] x" `close` is 2 and the
    // tag is the one character "a", so the line is skipped; "[my plugin] x" is kept as a possible
    // reason.
    auto close = line.find("] ");
    return line.starts_with('[') && close != std::string_view::npos &&
           line.substr(1, close - 1).find(' ') == std::string_view::npos;
  };
  std::optional<std::string_view> first;
  std::string_view last;
  for (auto raw : cli::output_lines(text)) {
    auto line = trim(raw);
    if (line.empty()) continue;
    // Set before the filter, so output made up entirely of skipped lines still yields its last
    // one.
    last = line;
    if (passed_over(line)) continue;
    // Returns at once, even if an earlier line was already noted as the first candidate.
    if (line.contains("reason: ")) return std::string(line);
    if (!first) first = line;
  }
  return std::string(first.value_or(last));
}

// Order of precedence: a listed plug-in, then a manifest on disk, then the last list error, then
// not found. An unreadable list therefore doesn't hide a plug-in whose manifest is there.
PluginQuery query_plugin_status(const std::vector<std::string>& candidate_ids,
                                std::string_view folder) {
  // Runs before the list is asked, so that extension directories copied now are already in place
  // for it. A failed copy is ignored and the query goes on.
  if (auto copied = shell::sync_bundled_extensions(); copied && !copied->empty())
    config_log().info("[插件状态] 已补齐 bundled 运行时扩展目录: {}", fmt::join(*copied, ", "));
  std::optional<std::string> last_error;
  for (const auto& id : candidate_ids) {
    auto outcome = listed_plugin(id);
    if (std::holds_alternative<PluginFound>(outcome)) return outcome;
    // An error outlasts a later candidate that is merely not found: if "openclaw-weixin" fails and
    // "wechat" is absent, the error is what gets reported.
    if (auto* error = std::get_if<std::string>(&outcome)) last_error = std::move(*error);
  }
  if (auto packaged = packaged_plugin(folder)) return std::move(*packaged);
  if (last_error) return std::move(*last_error);
  return PluginNotFound{};
}

PluginStatus plugin_status(PluginChannel channel) {
  return status_of(channel);
}

PluginStatus feishu_plugin_status() {
  return status_of(PluginChannel::kFeishu);
}

// Adds to the common status what only WeChat has: the bound accounts when the plug-in is
// installed, or else the reason why the built-in choice can't be installed.
WeixinPluginStatus weixin_plugin_status() {
  auto status = status_of(PluginChannel::kWeixin);
  WeixinPluginStatus answer{.installed = status.installed,
                            .version = std::move(status.version),
                            .plugin_name = std::move(status.plugin_name),
                            .bound_account_ids = {}};
  if (answer.installed) {
    answer.bound_account_ids = read_weixin_account_ids();
  } else if (!chosen_package(PluginChannel::kWeixin)) {
    // A package named by hand is installed as it is: the table says nothing of it.
    answer.install_refusal = builtin_weixin_plugin_refusal();
  }
  return answer;
}

PluginStatus dingtalk_plugin_status() {
  return status_of(PluginChannel::kDingtalk);
}

PluginStatus qqbot_plugin_status() {
  return status_of(PluginChannel::kQqbot);
}

// This and the three checks after it wrap the status in a Result but give no error themselves; a
// failed listing arrives as not installed.
Result<PluginStatus> check_feishu_plugin() {
  return feishu_plugin_status();
}

Result<WeixinPluginStatus> check_weixin_plugin() {
  return weixin_plugin_status();
}

Result<PluginStatus> check_dingtalk_plugin() {
  return dingtalk_plugin_status();
}

Result<PluginStatus> check_qqbot_plugin() {
  return qqbot_plugin_status();
}

Result<std::string> run_plugin_install(std::string_view package) {
  return cli::run_plugin_command("install", package, cli::PluginForce::kWhenAsked);
}

// Checks, chooses the package, installs and checks again, sending a step event ahead of the slow
// stages. An installed plug-in ends the call before a package is chosen, so this never upgrades
// one.
Result<std::string> install_channel_plugin(PluginChannel channel) {
  const auto& row = row_of(channel);
  auto step = [&](std::string text) {
    // Events carry the row's first id, so WeChat's arrive under "openclaw-weixin".
    emit_event(kPluginInstallStepEvent,
               PluginInstallStep{.channel = row.candidate_ids.front(), .step = std::move(text)});
  };
  config_log().info("{} 开始安装{}...", row.tag, row.product_after_verb);
  step("正在检查插件状态…");
  if (auto before = plugin_status(channel); before.installed) {
    config_log().info("{} {}已安装，跳过", row.tag, row.product);
    return fmt::format("{}已安装: {}", row.product, version_text(before.version));
  }
  // After the check: choosing WeChat's version asks the registry.
  if (channel == PluginChannel::kWeixin) step("正在读取已发布的版本…");
  auto package = plugin_package(channel);
  if (!package) {
    // No command to offer: none that can work on this release.
    config_log().error("{} ✗ 安装失败: {}", row.tag, package.error());
    return fail(package.error());
  }
  config_log().info("{} 执行 openclaw plugins install {} ...", row.tag, *package);
  step(fmt::format("正在下载并启用 {}（由 OpenClaw 完成，通常需要一到两分钟）…", *package));
  auto installed = run_plugin_install(*package);
  if (!installed) {
    // The log gets the complete error, while the user's text gets the condensed reason and the
    // command to run by hand.
    config_log().error("{} ✗ 安装失败: {}", row.tag, installed.error());
    return fail("安装{}失败: {}\n\n请手动执行: openclaw plugins install {}", row.product_after_verb,
                plugin_install_reason(installed.error()), *package);
  }
  config_log().info("{} 安装输出: {}", row.tag, *installed);
  step("正在确认安装结果…");
  // The command's success alone isn't enough: the plug-in must now turn up in the list or on disk.
  if (auto after = plugin_status(channel); after.installed) {
    config_log().info("{} ✓ {}安装成功", row.tag, row.product);
    return fmt::format("{}安装成功: {}", row.product, version_text(after.version));
  }
  config_log().warn("{} 安装命令执行成功但插件未找到", row.tag);
  return fail(std::string(row.missing_after_install));
}

Result<std::string> install_feishu_plugin() {
  return install_channel_plugin(PluginChannel::kFeishu);
}

Result<std::string> ensure_weixin_plugin_installed() {
  return install_channel_plugin(PluginChannel::kWeixin);
}

Result<std::string> install_weixin_plugin() {
  return ensure_weixin_plugin_installed();
}

Result<std::string> install_dingtalk_plugin() {
  return install_channel_plugin(PluginChannel::kDingtalk);
}

Result<std::string> install_qqbot_plugin() {
  return install_channel_plugin(PluginChannel::kQqbot);
}

// Installs and enables the channel's plug-in as far as possible, then hands back the command the
// user must run in a terminal. That instruction travels as the error text, so every path ends in a
// failure, including those where all the steps worked.
Result<std::string> start_channel_login(const std::string& channel_type) {
  auto& logger = log::get(log::kDiagnostics);
  logger.info("[渠道登录] 开始渠道登录流程: {}", channel_type);
  struct Wizard {
    // Dereferenced below without a test, so each branch that builds a wizard has to set it.
    std::optional<PluginChannel> install;
    std::string_view plugin_id;
    std::string_view announce;
    std::string_view instruction;
  };
  std::optional<Wizard> wizard;
  if (channel_type == "qqbot") {
    wizard = Wizard{PluginChannel::kQqbot, "qqbot", "[渠道登录] QQ Bot 配置向导...",
                    "暂不支持自动启动 QQ Bot 配置终端，请手动运行: openclaw channels add "
                    "--channel qqbot"};
  } else if (channel_type == "feishu") {
    wizard = Wizard{PluginChannel::kFeishu, "feishu", "[渠道登录] Feishu/Lark 登录流程...",
                    "暂不支持自动启动飞书登录终端，请手动运行: openclaw channels login "
                    "--channel feishu"};
  } else if (channel_type == "openclaw-weixin" || channel_type == "weixin" ||
             channel_type == "wechat") {
    // All three spellings lead to one plug-in id, which is also the one in the instruction.
    wizard =
        Wizard{PluginChannel::kWeixin, "openclaw-weixin", "[渠道登录] Weixin / WeChat 登录流程...",
               "暂不支持自动启动微信登录终端，请手动运行: openclaw channels login "
               "--channel openclaw-weixin"};
  } else if (channel_type == "dingtalk") {
    wizard = Wizard{PluginChannel::kDingtalk, "dingtalk", "[渠道登录] DingTalk 配置向导...",
                    "暂不支持自动启动钉钉配置终端，请手动运行: openclaw channels add "
                    "--channel dingtalk"};
  } else if (channel_type == "whatsapp") {
    // WhatsApp has no row in the plug-in table, so nothing is installed: its plug-in is only
    // enabled, and the branch returns without a wizard.
    logger.info("[渠道登录] WhatsApp 登录流程...");
    logger.info("[渠道登录] 启用 whatsapp 插件...");
    (void)cli::run_plugin_command("enable", "whatsapp", cli::PluginForce::kNever);
    return fail("暂不支持自动启动终端，请手动运行: openclaw channels login --channel whatsapp");
  }
  // Channel names are compared exactly, with no trimming or change of case, so "Feishu" ends here
  // too.
  if (!wizard) return fail("不支持 {} 的登录向导", channel_type);
  logger.info("{}", wizard->announce);
  // The user finishes the login by hand whatever these steps gave.
  if (auto package = plugin_package(*wizard->install)) (void)run_plugin_install(*package);
  (void)cli::run_plugin_command("enable", wizard->plugin_id, cli::PluginForce::kNever);
  return fail(std::string(wizard->instruction));
}

}  // namespace qm::commands::channels
