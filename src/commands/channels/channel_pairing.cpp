#include "commands/channels/channel_pairing.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/log.h"
#include "base/text.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/unicode_case.h"

namespace qm::commands::channels {
namespace {

constexpr std::chrono::seconds kApproveLimit{20};

// The channel ids that reach `openclaw` here: the nine of the channels page
// and WeChat's short name.
constexpr std::array<std::string_view, 10> kPairingChannels{
    "telegram", "discord",         "slack",    "feishu", "whatsapp",
    "imessage", "openclaw-weixin", "dingtalk", "qqbot",  "weixin"};

// Pairing codes are letters and digits; anything else could read as an
// option of the command line.
bool is_pairing_code(std::string_view code) {
  return !code.empty() && std::ranges::all_of(code, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

Result<ChannelTestResult> approve_channel_pairing(const std::string& channel_type,
                                                  const std::string& pairing_code,
                                                  const std::optional<std::string>& account_id) {
  auto verdict = [&](bool success, std::string message, std::optional<std::string> error) {
    return ChannelTestResult{.success = success,
                             .channel = channel_type,
                             .message = std::move(message),
                             .error = std::move(error)};
  };
  auto channel = unicode_lower(trim(channel_type));
  if (channel.empty()) return verdict(false, "渠道类型不能为空", "请先选择渠道");
  auto code = std::string(trim(pairing_code));
  if (code.empty()) return verdict(false, "配对码不能为空", "请输入待批准的配对码");
  auto account = cli::non_empty_trimmed(account_id);
  auto suffix = account ? fmt::format(" (账号: {})", *account) : std::string();
  auto failed = fmt::format("{}{} 配对码批准失败", channel, suffix);

  if (std::ranges::find(kPairingChannels, channel) == kPairingChannels.end())
    return verdict(false, failed, fmt::format("不支持的渠道类型: {}", channel));
  if (!is_pairing_code(code)) return verdict(false, failed, "配对码只能包含字母和数字");
  if (account && account->starts_with('-'))
    return verdict(false, failed, fmt::format("账号 ID 无效: {}", *account));

  log::get(log::kDiagnostics)
      .info("[渠道配对] 执行: openclaw pairing approve --channel {}{} <code>", channel,
            account ? fmt::format(" --account {}", *account) : std::string());
  std::vector<std::string> args{"pairing", "approve", "--channel", channel};
  if (account) {
    args.emplace_back("--account");
    args.emplace_back(*account);
  }
  args.push_back(code);
  // A later release may answer a refusal as a failure object, even with exit
  // code 0: its message is the error, never an approval.
  auto approved = cli::judged_text(cli::run_openclaw({.args = args, .limit = kApproveLimit}));
  if (!approved) return verdict(false, failed, approved.error());
  std::optional<std::string> output;
  if (!trim(*approved).empty()) output = *approved;
  return verdict(true, fmt::format("{}{} 配对码已批准", channel, suffix), std::move(output));
}

}  // namespace qm::commands::channels
