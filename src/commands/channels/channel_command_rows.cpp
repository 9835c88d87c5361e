/*
 * Binds the command names the page calls to the functions that carry them out, together with the
 * keys their arguments are read from. The function holds no state and does no work of its own: it
 * builds the whole list anew on each call, and the bodies run later, when a command is dispatched.
 */
#include "commands/channels/channel_command_rows.h"

#include "commands/channels/channel_clear.h"
#include "commands/channels/channel_commands.h"
#include "commands/channels/channel_credential_check.h"
#include "commands/channels/channel_pairing.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/channel_save.h"
#include "commands/channels/feishu_qr_login.h"
#include "commands/channels/weixin_accounts.h"
#include "commands/channels/weixin_qr_login.h"

namespace qm::commands::channels {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> channel_command_rows() {
  // Command names and keys are plain text that the caller has to match exactly, and a misspelt one
  // still compiles. Keys stand in the order of the function's parameters:
  // submit_weixin_qr_verify_code has two required strings, so swapping "sessionKey" and
  // "verifyCode" would also compile and hand each value to the wrong parameter.
  // poll_feishu_qr_login differs from the rest in naming a struct for its arguments instead of
  // listing keys. A parameter changed from required to optional has to change in the function's
  // signature as well as here.
  return {
      command("get_channels_config", get_channels_config),
      command("save_channel_config", save_channel_config, arg<ChannelConfig>("channel")),
      command("clear_channel_config", clear_channel_config, arg<std::string>("channelId")),
      // Channel plug-ins, login wizards, the channel test and pairing approval
      command("check_feishu_plugin", check_feishu_plugin),
      command("install_feishu_plugin", install_feishu_plugin),
      command("check_weixin_plugin", check_weixin_plugin),
      command("install_weixin_plugin", install_weixin_plugin),
      command("check_dingtalk_plugin", check_dingtalk_plugin),
      command("install_dingtalk_plugin", install_dingtalk_plugin),
      command("check_qqbot_plugin", check_qqbot_plugin),
      command("install_qqbot_plugin", install_qqbot_plugin),
      command("start_channel_login", start_channel_login, arg<std::string>("channelType")),
      command("test_channel", test_channel, arg<std::string>("channelType"),
              opt<std::string>("accountId")),
      command("approve_channel_pairing", approve_channel_pairing, arg<std::string>("channelType"),
              arg<std::string>("pairingCode"), opt<std::string>("accountId")),
      // The Feishu/Lark QR login
      command("start_feishu_qr_login", start_feishu_qr_login, opt<std::string>("domain")),
      command("poll_feishu_qr_login", poll_feishu_qr_login, args<FeishuQrPollArgs>()),
      command("set_weixin_account_display_name", set_weixin_account_display_name,
              arg<std::string>("accountId"), arg<std::string>("accountName")),
      // The WeChat QR login
      command("start_weixin_qr_login", start_weixin_qr_login, opt<std::string>("accountId"),
              opt<std::string>("accountName")),
      command("poll_weixin_qr_login", poll_weixin_qr_login, arg<std::string>("sessionKey")),
      command("submit_weixin_qr_verify_code", submit_weixin_qr_verify_code,
              arg<std::string>("sessionKey"), arg<std::string>("verifyCode")),
      command("cancel_weixin_qr_login", cancel_weixin_qr_login, arg<std::string>("sessionKey")),
  };
}

}  // namespace qm::commands::channels
