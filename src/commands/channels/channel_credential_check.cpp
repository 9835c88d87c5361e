/*
 * Tests whether a channel's stored credentials work and words the outcome for the page.
 * test_channel puts the request into a CheckSubject, turns away unknown ids and missing plug-ins,
 * and then takes one of two paths: Feishu credentials are posted straight to the platform, while
 * other channels are probed through `openclaw channels capabilities`, whose JSON
 * judge_capabilities reads. A negative verdict is still a normal answer with `success` false; an
 * error result is left to the Feishu path, for an address, transport or reply that gives no
 * verdict.
 */
#include "commands/channels/channel_credential_check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <span>

#include "base/log.h"
#include "base/text.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/feishu_endpoints.h"
#include "commands/config/store/config_document.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/unicode_case.h"
#include "platform/http_client.h"
#include "utils/shell/env_substitution.h"

namespace qm::commands::channels {
namespace {

// Serves as both the connect and the total limit, so a slow connection uses up the same 18 seconds
// rather than adding to them.
constexpr auto kFeishuRequestLimit = std::chrono::seconds(18);

// The channel ids the check takes (they go to `openclaw` as option values):
// the nine of the channels page, and the two other names of WeChat.
constexpr std::array<std::string_view, 11> kCheckableChannels{
    "telegram",        "discord",  "slack", "feishu", "whatsapp", "imessage",
    "openclaw-weixin", "dingtalk", "qqbot", "weixin", "wechat"};

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// "weixin" is the short name of the WeChat plug-in's channel.
std::string_view canonical_channel(std::string_view channel) {
  return channel == "weixin" ? std::string_view("openclaw-weixin") : channel;
}

// Null means a missing key or a value that is no object. A key holding JSON null is still found,
// so callers test the type as well. The pointer is valid only as long as the object it was taken
// from.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The trimmed string member, empty when missing or no string.
std::string trimmed_string(const Json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value || !value->is_string()) return {};
  return std::string(trim(value->get_ref<const std::string&>()));
}

// A JSON value converts to an optional in more than one way.
std::optional<Json> copy_of(const Json& value) {
  return std::optional<Json>(std::in_place, value);
}

// Both names are made canonical, so an entry called "weixin" matches a check of "openclaw-weixin"
// and the other way round. The comparison is case-sensitive, which is why callers pass the lowered
// name.
bool entry_is_channel(const Json& entry, std::string_view channel) {
  const auto* named = member(entry, "channel");
  return named && named->is_string() &&
         canonical_channel(named->get_ref<const std::string&>()) == canonical_channel(channel);
}

// What every answer of one check shares.
struct CheckSubject {
  std::string channel_type;  // as given
  std::string lowered;       // Unicode lower case
  // Trimmed; none when the caller gave no account or a blank one, which leaves the choice of
  // account to the lookups.
  std::optional<std::string> account;
  std::string suffix;  // " (账号: {})" or empty

  // The message joins the name as given, the suffix and the headline: "telegram" with account
  // "main" and a failed probe reads "telegram (账号: main) 连接失败".
  ChannelTestResult answer(bool success, std::string_view headline,
                           std::optional<std::string> detail) const {
    return {.success = success,
            .channel = channel_type,
            .message = fmt::format("{}{} {}", channel_type, suffix, headline),
            .error = std::move(detail)};
  }

  // For a probe that ended without a verdict, as opposed to one that rejected the credentials. The
  // command it suggests uses the lowered id, as the probe itself does, so the user repeats the
  // same call.
  ChannelTestResult final_failure(std::string_view reason) const {
    logger().info("[渠道测试] {} 凭证探测失败", channel_type);
    return answer(
        false, "无法验证连接",
        fmt::format("{}；可手动执行 `openclaw channels capabilities --channel {}{} --json` 复核",
                    reason, lowered,
                    account ? fmt::format(" --account {}", *account) : std::string()));
  }
};

// The hint for a channel whose plug-in is missing; none for channels without one.
std::optional<std::string> missing_plugin_hint(std::string_view lowered) {
  if (lowered == "feishu") {
    if (feishu_plugin_status().installed) return std::nullopt;
    return fmt::format(
        "当前未安装飞书插件，请先在本页安装，或手动执行 `openclaw plugins install {}` 后再测试。",
        kCommunityFeishuPackage);
  }
  if (lowered == "weixin" || lowered == "openclaw-weixin") {
    if (weixin_plugin_status().installed) return std::nullopt;
    // A package that cannot be determined still produces a hint, with the error text in place of
    // the install command, so the check stops here instead of going on to probe.
    auto package = plugin_package(PluginChannel::kWeixin);
    if (!package) return fmt::format("当前未安装微信插件：{}。", package.error());
    return fmt::format(
        "当前未安装微信插件，请先在本页安装，或手动执行 `openclaw plugins install {}` 后再测试。",
        *package);
  }
  if (lowered == "qqbot") {
    if (qqbot_plugin_status().installed) return std::nullopt;
    return fmt::format(
        "当前未安装 QQ Bot 插件，请先在本页安装，或手动执行 `openclaw plugins install {}` "
        "后再测试。",
        plugin_package(PluginChannel::kQqbot).value_or(""));
  }
  if (lowered == "dingtalk") {
    if (dingtalk_plugin_status().installed) return std::nullopt;
    return fmt::format(
        "当前未安装钉钉社区插件，请先在本页安装，或手动执行 `openclaw plugins install {}` "
        "后再测试。",
        plugin_package(PluginChannel::kDingtalk).value_or(""));
  }
  return std::nullopt;
}

// Missing or unresolvable credentials and a rejection by the platform come back as answers; a
// failed request, a redirect or an unreadable reply comes back as an error.
Result<ChannelTestResult> check_feishu_credentials(const CheckSubject& subject) {
  auto account = find_feishu_account_config(subject.account);
  if (!account)
    return subject.answer(false, "未配置",
                          "未找到当前飞书账号配置，请先保存 App ID 和 App Secret。");
  auto app_id = trimmed_string(account->entry, "appId");
  auto app_secret = trimmed_string(account->entry, "appSecret");
  if (app_id.empty()) return subject.answer(false, "未配置", "App ID 不能为空");
  if (app_secret.empty()) return subject.answer(false, "未配置", "App Secret 不能为空");
  // What OpenClaw sends: a `${NAME}` written for a credential is never it.
  const std::pair<std::string*, std::string_view> credentials[] = {{&app_id, "appId"},
                                                                   {&app_secret, "appSecret"}};
  // The pairs point at the two local strings, so each resolved value replaces the written one
  // before the request body is built. The second argument names the setting by its full path, for
  // example "channels.feishu.accounts.main.appId".
  for (auto [value, key] : credentials) {
    auto resolved = shell::resolve_config_text(*value, fmt::format("{}.{}", account->at, key));
    if (!resolved) return subject.answer(false, "无法验证连接", resolved.error());
    *value = std::string(trim(*resolved));
  }
  // Only the exact text "lark" selects the Lark address; a missing domain, one that is no string
  // or any other text uses the Feishu one.
  std::string domain = "feishu";
  if (const auto* value = member(account->entry, "domain"); value && value->is_string())
    domain = std::string(trim(value->get_ref<const std::string&>()));

  // The secret goes only to an address the settings allow (https).
  auto base = QM_TRY(feishu_base(FeishuService::kOpenPlatform, domain == "lark"));
  Json body = {{"app_id", app_id}, {"app_secret", app_secret}};
  platform::HttpRequest request{
      .url = fmt::format("{}/open-apis/auth/v3/tenant_access_token/internal", base),
      .headers = {{"Content-Type", "application/json"}},
      .body = body.dump(),
      // A 307 or 308 would send the secret on to an address never checked.
      .follow_redirects = false,
  };
  // The reply is capped at 1024 * 1024 = 1,048,576 bytes, so an endless or huge body cannot fill
  // memory.
  platform::HttpBodyCollector reply(
      platform::HttpBodyCollector::Statuses::kAny,
      platform::HttpBodyCollector::Limit{.bytes = 1024 * 1024, .too_long = "响应内容过大"});
  auto sent = platform::http_send(
      request, platform::HttpLimits{.connect = kFeishuRequestLimit, .total = kFeishuRequestLimit},
      reply);
  if (!sent) {
    if (sent.error().stage == platform::HttpFailure::kClient)
      return fail("创建 HTTP 客户端失败: {}", sent.error().text);
    return fail("飞书 API 连接失败: {}", sent.error().text);
  }
  // Since redirects are not followed, a 3xx reply arrives here as the final one. It carries no
  // verdict on the credentials, so it ends as an error and its body is not parsed.
  if (reply.status() >= 300 && reply.status() < 400)
    return fail("飞书 API 连接失败: 接口返回重定向 (HTTP {})，已拒绝跟随", reply.status());
  // The status is not judged: the platform answers its verdict in the body.
  auto answer = parse_json(utf8_lossy(reply.body()));
  if (!answer) return fail("解析飞书响应失败: {}", answer.error());
  // Success needs an integer `code` equal to 0. A missing code, or the text "0", counts as a
  // rejection, and `msg` then supplies the detail when it is not blank.
  const auto* code = member(*answer, "code");
  if (code && code->is_number_integer() && *code == 0)
    return subject.answer(true, "凭证校验通过", std::nullopt);
  auto message = trimmed_string(*answer, "msg");
  return subject.answer(false, "连接失败",
                        message.empty() ? "凭证无效，请检查 App ID 和 App Secret" : message);
}

// Config-only output is treated like an unreachable gateway, because it reports stored settings
// and not a live probe.
bool needs_running_gateway(std::string_view output) {
  return cli::says_gateway_unreachable(output) ||
         output.find("showing config-only status") != std::string_view::npos;
}

// The line of a failed probe's error text that explains it best, cut to 240
// characters unless it names a missing module or an unknown channel.
std::string picked_failure_line(std::string_view error) {
  auto stripped = cli::strip_ansi(error);
  auto all = cli::output_lines(stripped);
  std::span<const std::string_view> rest(all);
  std::vector<std::string> results;
  while (auto line = cli::first_cli_result_line(rest)) results.push_back(std::move(*line));
  // Each search covers all the lines before the next begins, so a missing module named on the last
  // line still wins over an unknown channel on the first. These lines are returned whole.
  for (const auto& line : results)
    if (line.find("Cannot find module") != std::string::npos) return line;
  for (const auto& line : results)
    if (line.find("unknown channel") != std::string::npos ||
        line.find("Unknown channel") != std::string::npos)
      return line;
  // With no recognised result line, the raw error text is what gets cut, so the reason still says
  // something.
  std::string_view first =
      results.empty() ? std::string_view(error) : std::string_view(results.front());
  // 240 characters, not bytes: the text may be Chinese.
  std::size_t at = 0;
  // Each round steps over one lead byte and then its continuation bytes (10xxxxxx), so the cut
  // falls between characters. A text of three-byte Chinese characters is cut at 240 * 3 = 720
  // bytes.
  for (int count = 0; at < first.size() && count < 240; ++count) {
    ++at;
    while (at < first.size() && (static_cast<unsigned char>(first[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(first.substr(0, at));
}

// Turns the command's output into a verdict. The output must hold parseable JSON with an entry for
// this channel; that entry is then judged by `configured`, `enabled` and `probe.ok`.
ChannelTestResult judge_capabilities(const CheckSubject& subject, std::string_view output) {
  // An error message found in the output explains more than the parsing problem does, so it comes
  // first and the given reason is the fallback.
  auto unjudged = [&](std::string reason) {
    if (auto error = cli::extract_cli_error_text(output))
      return subject.answer(false, "连接失败", std::move(*error));
    return subject.final_failure(reason);
  };
  auto text = cli::brace_span(output);
  if (!text) return unjudged(fmt::format("无法解析 {} 的 capabilities 输出", subject.channel_type));
  auto document = parse_json(*text);
  if (!document) return unjudged("capabilities JSON 解析失败");
  auto entry = find_capabilities_entry(*document, subject.lowered, subject.account);
  if (!entry)
    return unjudged(fmt::format("未找到 {} 的账号 capabilities 探测结果", subject.channel_type));

  // The defaults differ: a missing `configured` counts as false, a missing `enabled` as true. An
  // empty entry is therefore reported as not configured, not as disabled.
  const auto* configured_value = member(*entry, "configured");
  bool configured = configured_value && *configured_value == true;
  const auto* enabled_value = member(*entry, "enabled");
  bool enabled = !(enabled_value && *enabled_value == false);
  // Three states: none means the probe returned no boolean `ok`, which must not be reported as a
  // failed credential.
  std::optional<bool> probe_ok;
  if (const auto* probe = member(*entry, "probe"); probe && probe->is_object())
    if (const auto* ok = member(*probe, "ok"); ok && ok->is_boolean()) probe_ok = ok->get<bool>();
  logger().info("[渠道测试] {} 探测结果: {}", subject.channel_type,
                fmt::format("enabled={}, configured={}, probe_ok={}", enabled, configured,
                            probe_ok ? fmt::format("Some({})", *probe_ok) : "None"));

  // The order picks the cause the user has to deal with first. An entry with `configured` true,
  // `enabled` false and a failed probe is reported as disabled, since its probe result says little
  // until it is switched on.
  if (!configured)
    return subject.answer(
        false, "未配置",
        fmt::format("请运行: openclaw channels add --channel {}", subject.lowered));
  if (!enabled) return subject.answer(false, "已禁用", "请先启用当前渠道账号后再测试");
  if (!probe_ok)
    return subject.answer(
        false, "无法确认连接结果",
        "当前渠道未返回可判定的 probe 结果，暂时无法确认 App ID / App Secret 是否有效");
  if (!*probe_ok) return subject.answer(false, "连接失败", read_probe_status(*entry));
  logger().info("[渠道测试] {} 状态正常 ({})", subject.channel_type, "凭证校验通过");
  return subject.answer(true, "凭证校验通过", std::nullopt);
}

ChannelTestResult probe_capabilities(const CheckSubject& subject) {
  logger().info("[渠道测试] 步骤1: 执行渠道凭证探测...");
  // Option names and their values are separate elements, and the id is the lowered one that
  // test_channel compared with the known channels.
  std::vector<std::string> args{"channels", "capabilities", "--channel", subject.lowered};
  if (subject.account) {
    args.emplace_back("--account");
    args.emplace_back(*subject.account);
  }
  args.emplace_back("--json");
  auto run = cli::run_openclaw(
      {.args = args, .limit = kCapabilitiesLimit, .accept_answer_on_limit = true});

  // Both releases' words for a gateway that is down, wherever they stand:
  // 2026.5 prints "gateway closed", 2026.9 fails with {"ok":false,"error":
  // {"message":"Gateway not reachable at ws://…"}} on standard output.
  std::string everything = run ? cli::strip_ansi(fmt::format("{}\n{}", run->out, run->err))
                               : cli::strip_ansi(run.error());
  // Tested before the run is judged, because the words can come with a successful run as well as
  // with a failed one. Otherwise a stopped gateway would be reported as a fault of the credentials
  // or the command.
  if (needs_running_gateway(everything))
    return subject.answer(
        false, "无法实时测试",
        "当前快速测试依赖已启动的服务（Gateway）。现在 Gateway 未连接，相关能力探测无法完成，"
        "因此无法判断 App ID / App Secret 是否有效。请先启动服务后再重试。");

  Result<std::string> result = cli::judged_text(run);
  // A run that reached its limit is decided here, replacing what judged_text made of it: output
  // with an entry for the channel goes on to be judged, and anything else becomes the timeout
  // text.
  if (run && run->timed_out) {
    // 2026.5 prints its whole answer and then may stay alive until it is
    // ended: an answer that holds the channel's entry still counts.
    auto text = cli::brace_span(run->out);
    // Output without a brace span becomes a failed result with an empty text; only its failure
    // matters, as the timeout text is what gets reported.
    auto document = text ? parse_json(*text) : Result<Json>(fail(std::string()));
    if (document && find_capabilities_entry(*document, subject.lowered, subject.account))
      result = run->out;
    else
      result = fail(run->timeout_text());
  }
  if (!result) {
    auto reason = fmt::format("命令执行失败: {}", picked_failure_line(result.error()));
    logger().info("[渠道测试] {}", reason);
    return subject.final_failure(reason);
  }
  logger().info("[渠道测试] capabilities 命令执行成功");
  return judge_capabilities(subject, *result);
}

}  // namespace

// Chooses the account in steps: the id given, else `defaultAccount`, else the first entry of
// `accounts`, else the channel object itself when it has no accounts. None means that the
// configuration could not be loaded or holds no `feishu` entry.
std::optional<FeishuAccountConfig> find_feishu_account_config(
    const std::optional<std::string>& account_id) {
  auto document = config::load_openclaw_config();
  if (!document) return std::nullopt;
  const auto* channels = member(*document, "channels");
  const auto* feishu = channels ? member(*channels, "feishu") : nullptr;
  if (!feishu) return std::nullopt;
  std::optional<std::string> key = cli::non_empty_trimmed(account_id);
  if (!key) {
    if (const auto* chosen = member(*feishu, "defaultAccount"); chosen && chosen->is_string())
      key = cli::non_empty_trimmed(chosen->get_ref<const std::string&>());
  }
  // `at` records where the entry was found, so that a later message about one of its values can
  // name the exact setting.
  auto account = [](const std::string& id, const Json& entry) {
    return FeishuAccountConfig{.entry = entry, .at = "channels.feishu.accounts." + id};
  };
  const auto* accounts = member(*feishu, "accounts");
  if (accounts && accounts->is_object()) {
    if (key)
      if (const auto* named = member(*accounts, *key)) return account(*key, *named);
    // Also reached when the key names no account: with `accounts` holding only "main" and a key of
    // "old", the entry of "main" is returned.
    if (!accounts->empty()) return account(accounts->begin().key(), accounts->begin().value());
  }
  return FeishuAccountConfig{.entry = *feishu, .at = "channels.feishu"};
}

// Accepts a bare array or an object that wraps one, and returns a copy, so the result outlives the
// parsed document.
std::optional<Json> find_capabilities_entry(const Json& document, std::string_view channel,
                                            const std::optional<std::string>& account_id) {
  const Json* entries = nullptr;
  if (document.is_array()) {
    entries = &document;
  } else if (document.is_object()) {
    // The first of these keys that holds an array wins. In {"channels": {}, "reports": [...]} the
    // object under `channels` is passed over and `reports` is used.
    for (auto key : {"channels", "reports", "results", "data", "items", "capabilities"})
      if (const auto* list = member(document, key); list && list->is_array()) {
        entries = list;
        break;
      }
  }
  if (!entries) return std::nullopt;
  // The account id has to match exactly after trimming. When no entry has it, the search falls
  // through to the channel's first entry, whichever account that describes.
  if (auto account = cli::non_empty_trimmed(account_id)) {
    for (const auto& entry : *entries)
      if (entry_is_channel(entry, channel) && trimmed_string(entry, "accountId") == *account)
        return copy_of(entry);
  }
  for (const auto& entry : *entries)
    if (entry_is_channel(entry, channel)) return copy_of(entry);
  return std::nullopt;
}

// Joins the details that are present, from the probe outwards: a probe with status 401 and error
// "Unauthorized" plus a `lastError` of "expired" gives "状态码 401；Unauthorized；expired". With none
// of them the general failure text is returned, so the detail is never empty.
std::string read_probe_status(const Json& entry) {
  if (!entry.is_object()) return "凭证校验失败";
  std::vector<std::string> parts;
  if (const auto* probe = member(entry, "probe"); probe && probe->is_object()) {
    if (const auto* status = member(*probe, "status"); status && status->is_number_integer())
      parts.push_back(fmt::format("状态码 {}", status->dump()));
    if (auto error = trimmed_string(*probe, "error"); !error.empty()) parts.push_back(error);
  }
  if (auto error = trimmed_string(entry, "lastError"); !error.empty()) parts.push_back(error);
  if (parts.empty()) return "凭证校验失败";
  return fmt::format("{}", fmt::join(parts, "；"));
}

// The steps run from cheap to costly: the id and the account are checked first, then the plug-in,
// and only then is a request sent or a command started.
Result<ChannelTestResult> test_channel(const std::string& channel_type,
                                       const std::optional<std::string>& account_id) {
  CheckSubject subject{.channel_type = channel_type,
                       .lowered = unicode_lower(channel_type),
                       .account = cli::non_empty_trimmed(account_id),
                       .suffix = {}};
  // Set before the first answer is built, because each answer's message includes it.
  if (subject.account) subject.suffix = fmt::format(" (账号: {})", *subject.account);
  logger().info("[渠道测试] 测试渠道: {}{}", channel_type, subject.suffix);

  // Only known ids reach the command line, and no value there may read as an option.
  if (std::ranges::find(kCheckableChannels, subject.lowered) == kCheckableChannels.end())
    return subject.answer(false, "无法验证连接", fmt::format("不支持的渠道类型: {}", channel_type));
  // The account is already trimmed, so " --json" is seen as "--json" and refused as well.
  if (subject.account && subject.account->starts_with('-'))
    return subject.answer(false, "无法验证连接", fmt::format("账号 ID 无效: {}", *subject.account));

  if (auto hint = missing_plugin_hint(subject.lowered))
    return subject.answer(false, "无法验证连接", std::move(*hint));
  // Feishu is asked over HTTP directly, so this check gives a verdict even while the gateway is
  // stopped.
  if (subject.lowered == "feishu") return check_feishu_credentials(subject);
  return probe_capabilities(subject);
}

}  // namespace qm::commands::channels
